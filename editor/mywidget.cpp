#include "mywidget.h"

#include "pathpicker.h"
#include "processstate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "settingsfilewriter.h"
#include "settingsformat.h"
#include "util_cst.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <unistd.h>

MyWidget::MyWidget(QWidget *parent)
    : ZMainWidget(QString::fromLatin1("my prog"), true, parent, nullptr, 4097)
{
    softKeys = new UTIL_CST(this, uiText("Save Files  "), QString::fromLatin1("CST_Menu"),
                            QString::fromLatin1("CST_Exit"));
    setCSTWidget(softKeys);

    auto *contentBox = new QWidget(this);
    contentBox->setObjectName(QStringLiteral("contentBox"));
    auto *contentLayout = new QVBoxLayout(contentBox);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    setContentWidget(contentBox);
    contentBox->resize(240, 300);
    contentBox->show();

    connect(softKeys->getMidBtn(), &QPushButton::clicked, this, &MyWidget::sltSave);
    connect(softKeys->getRightBtn(), &QPushButton::clicked, this, &MyWidget::sltQuit);

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->move(40, 80);
    nameLabel->resize(160, 40);

    QFont panelFont = QApplication::font();
    panelFont.setPixelSize(18);
    nameLabel->setFont(panelFont);
    nameLabel->setAlignment(Qt::AlignHCenter);

    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    agreeButton = new QPushButton(this);
    agreeButton->setObjectName(QStringLiteral("agreeButton"));
    cancelButton = new QPushButton(this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    clearButton = new QPushButton(this);
    clearButton->setObjectName(QStringLiteral("clearButton"));

    valueEdit->resize(160, 30);
    valueEdit->setFont(panelFont);
    valueEdit->move(40, 115);
    valueEdit->setAlignment(Qt::AlignHCenter);

    agreeButton->resize(60, 30);
    agreeButton->move(20, 230);
    cancelButton->resize(60, 30);
    cancelButton->move(160, 230);
    clearButton->resize(60, 30);
    clearButton->move(90, 230);

    agreeButton->setText(uiText("Agree "));
    cancelButton->setText(uiText("Cancel"));
    clearButton->setText(uiText("Clear "));

    // Tab walks the panel as it stands on the screen, not in creation order.
    setTabOrder(valueEdit, agreeButton);
    setTabOrder(agreeButton, clearButton);
    setTabOrder(clearButton, cancelButton);

    connect(agreeButton, &QPushButton::clicked, this, &MyWidget::chgSave);
    connect(cancelButton, &QPushButton::clicked, this, &MyWidget::chgCancle);
    connect(clearButton, &QPushButton::clicked, this, &MyWidget::chgClear);

    nameLabel->hide();
    valueEdit->hide();
    agreeButton->hide();
    cancelButton->hide();
    clearButton->hide();

    settingList = new SettingListView(contentBox);
    settingList->setObjectName(QStringLiteral("settingList"));
    contentLayout->addWidget(settingList);
    settingList->addColumn(uiText("Item Name   "), -1);
    settingList->addColumn(uiText("ContentValue"), -1);

    settingList->header()->setSectionsClickable(false);

    connect(settingList, &QAbstractItemView::doubleClicked, this, &MyWidget::chgValue);
    // The keypad's way to the same actions: Return edits a row, Return and
    // Escape in the edit panel agree and cancel.
    connect(settingList, &SettingListView::returnPressed, this, &MyWidget::chgValue);
    connect(valueEdit, &QLineEdit::returnPressed, this, &MyWidget::chgSave);
    new QShortcut(QKeySequence(Qt::Key_Escape), valueEdit, this, &MyWidget::chgCancle);

    getFile();

    settingList->setSorting(2, false);

    const int nameWidth = settingList->columnWidth(0);
    if (nameWidth < 160) {
        settingList->setColumnWidthMode(1, SettingListView::Manual);
        settingList->setColumnWidth(1, 235 - nameWidth);
    }

    getTitleBarWidget()->setText(programName);
    getTitleBarWidget()->setAlignment(Qt::AlignHCenter);
    settingList->setFocus();
}

MyWidget::~MyWidget() = default;

void MyWidget::chgSave()
{
    const int row = settingList->currentRow();
    if (row < 0)
        return;
    settingList->settingModel()->setText(row, 1, valueEdit->text());
    chgCancle();
}

void MyWidget::chgCancle()
{
    nameLabel->hide();
    valueEdit->hide();
    agreeButton->hide();
    cancelButton->hide();
    clearButton->hide();
    settingList->show();
    settingList->setFocus();
}

void MyWidget::chgClear()
{
    valueEdit->setText(QString());
    // The press took the focus; give it back so the new value can be typed at once.
    valueEdit->setFocus();
}

void MyWidget::chgValue()
{
    const int row = settingList->currentRow();
    if (row < 0)
        return;
    SettingListModel *model = settingList->settingModel();
    if (model->entries().isBooleanEntry(row))
        return;
    const SettingItem::Kind kind = model->entries().kind(row);
    if (kind == SettingItem::Text) {
        valueEdit->setText(model->text(row, 1));
        nameLabel->setText(model->text(row, 0));
        settingList->hide();
        nameLabel->show();
        valueEdit->show();
        agreeButton->show();
        cancelButton->show();
        clearButton->show();
        // Typing goes straight into the value, so the keypad alone can edit it.
        valueEdit->setFocus();
        return;
    }

    hide();
    QString path;
    if (kind == SettingItem::Path) {
        path = pickPath(1);
        if (!path.isEmpty())
            path += QLatin1Char('/');
    } else {
        path = pickPath(0);
    }
    show();
    settingList->setFocus();
    if (path.isEmpty())
        return;
    // Say at once what the file could not hold, rather than at the next save.
    // A U+FFFD in a file name is a character of its own here, not a stand-in for bytes
    // that could not be read, and GBK has no code for it.
    const auto refusal = path.contains(QChar::ReplacementCharacter)
        ? SettingsFormat::Encoded::Refusal::Unencodable
        : SettingsFormat::refusalFor(path, fileCodec);
    switch (refusal) {
    case SettingsFormat::Encoded::Refusal::LineFeed:
        notice(
            QStringLiteral("%1 was not taken: its name holds a line break, which %2 cannot store.")
                .arg(path, filePath(settingsPath)));
        return;
    case SettingsFormat::Encoded::Refusal::Unencodable:
        notice(QStringLiteral("%1 was not taken: its name holds characters that GBK cannot encode.")
                   .arg(path));
        return;
    case SettingsFormat::Encoded::Refusal::None:
        break;
    }
    model->setText(row, 1, path);
}

void MyWidget::getFile()
{
    if (settingsPath.isEmpty())
        return;
    const QString path = filePath(settingsPath);
    if (!nameableFile(settingsPath)) {
        notice(QStringLiteral("Could not read %1: its name is not valid UTF-8.").arg(path));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is a new one; one that is there but cannot be read
        // would be replaced by the next save, so the user hears of it.
        if (QFileInfo::exists(path))
            notice(QStringLiteral("Could not read %1: %2.").arg(path, file.errorString()));
        return;
    }
    // A file past what can be loaded is not read at all: on a 32-bit handset the
    // read itself would fail, and its empty result pass for an empty file.
    SettingsFormat::Loaded loaded;
    loaded.tooLarge = !SettingsFormat::loadable(file.size(), 0);
    if (!loaded.tooLarge) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            notice(QStringLiteral("Could not read %1: %2.").arg(path, file.errorString()));
            return;
        }
        file.close();
        loaded = SettingsFormat::parse(bytes, fileCodec);
    }
    if (loaded.tooLarge) {
        notice(QStringLiteral("Could not read %1: the file is too large.").arg(path));
        return;
    }
    if (!loaded.programName.isNull())
        programName = loaded.programName;
    settingList->settingModel()->setEntries(std::move(loaded.entries));
}

void MyWidget::sltSave()
{
    if (settingsPath.isEmpty()) {
        notice(
            QStringLiteral("Nothing was saved: no settings file was named when prefpad started."));
        return;
    }
    const SettingListModel *model = settingList->settingModel();
    SettingsFormat::Encoded encoded
        = SettingsFormat::encode(programName, model->entries(), fileCodec);
    const QString entry = encoded.refusedRow < 0
        ? QStringLiteral("the program name")
        : QStringLiteral("the entry \"%1\"").arg(model->text(encoded.refusedRow, 0));
    switch (encoded.refusal) {
    case SettingsFormat::Encoded::Refusal::LineFeed:
        notice(QStringLiteral("Nothing was saved: %1 holds a line break, which %2 cannot store.")
                   .arg(entry, filePath(settingsPath)));
        return;
    case SettingsFormat::Encoded::Refusal::Unencodable:
        notice(QStringLiteral("Nothing was saved: %1 holds characters that GBK cannot encode.")
                   .arg(entry));
        return;
    case SettingsFormat::Encoded::Refusal::None:
        break;
    }
    if (!encoded.replacesInvalidBytes) {
        writeSettings(encoded.bytes);
        return;
    }
    auto *question = new QMessageBox(
        QMessageBox::Question, QStringLiteral("prefpad"),
        QStringLiteral(
            "%1 held bytes that are not valid GBK. Saving writes them as \"?\". Save anyway?")
            .arg(filePath(settingsPath)),
        QMessageBox::Save | QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("replaceInvalidBytesQuestion"));
    question->setDefaultButton(QMessageBox::Cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::buttonClicked, this,
            [this, question, bytes = std::move(encoded.bytes)](QAbstractButton *button) {
                if (question->standardButton(button) == QMessageBox::Save)
                    writeSettings(bytes);
            });
    question->open();
}

void MyWidget::writeSettings(const QByteArray &bytes)
{
    QString reason;
    const QString path = filePath(settingsPath);
    if (!nameableFile(settingsPath))
        reason = QStringLiteral("its name is not valid UTF-8");
    else if (SettingsFileWriter::write(path, bytes, &reason))
        return;
    notice(QStringLiteral("Could not save %1: %2.").arg(path, reason));
}

void MyWidget::sltQuit()
{
    if (launchPath.isEmpty()) {
        QApplication::exit(0);
        return;
    }
    QByteArray file = launchPath.toLatin1();
    char *arguments[] = { file.data(), nullptr };
    execvp(file.constData(), arguments);
    // Still here: the program could not be started. Say so; the window stays
    // as it was and the exit key tries again.
    const int error = errno;
    notice(QStringLiteral("Could not start %1: %2.")
               .arg(filePath(launchPath), QString::fromLocal8Bit(std::strerror(error))));
}

QString MyWidget::filePath(const QString &latin1Path)
{
    // The command line's bytes, one per character, as Qt's file classes name them.
    return QFile::decodeName(latin1Path.toLatin1());
}

bool MyWidget::nameableFile(const QString &latin1Path)
{
    // Qt names files in UTF-8; other bytes would lead it to a different file.
    const QByteArray bytes = latin1Path.toLatin1();
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

void MyWidget::notice(const QString &text)
{
    // Shown once the event loop runs, so a notice from the constructor waits for the window,
    // and nothing blocks the caller.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("prefpad"), text,
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("notice"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        Qt::QueuedConnection);
}
