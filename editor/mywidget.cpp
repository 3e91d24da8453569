#include "mywidget.h"

#include "processstate.h"
#include "settingsfilewriter.h"
#include "settingsformat.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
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

    getFile();

    settingList->setSorting(2, false);

    const int nameWidth = settingList->columnWidth(0);
    if (nameWidth < 160) {
        settingList->setColumnWidthMode(1, SettingListView::Manual);
        settingList->setColumnWidth(1, 235 - nameWidth);
    }

    getTitleBarWidget()->setText(programName);
    getTitleBarWidget()->setAlignment(Qt::AlignHCenter);
}

MyWidget::~MyWidget() = default;

void MyWidget::chgSave() { }

void MyWidget::chgCancle() { }

void MyWidget::chgClear() { }

void MyWidget::chgValue() { }

void MyWidget::getFile()
{
    if (settingsPath.isEmpty())
        return;
    QFile file(settingsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is a new one; one that is there but cannot be read
        // would be replaced by the next save, so the user hears of it.
        if (QFileInfo::exists(settingsPath))
            notice(tr("Could not read %1: %2.").arg(shownPath(settingsPath), file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        notice(tr("Could not read %1: %2.").arg(shownPath(settingsPath), file.errorString()));
        return;
    }
    file.close();

    SettingsFormat::Loaded loaded = SettingsFormat::parse(bytes, fileCodec);
    if (!loaded.programName.isNull())
        programName = loaded.programName;
    settingList->settingModel()->setEntries(std::move(loaded.entries));
}

void MyWidget::sltSave()
{
    if (settingsPath.isEmpty()) {
        notice(tr("Nothing was saved: no settings file was named when prefpad started."));
        return;
    }
    const SettingListModel *model = settingList->settingModel();
    SettingsFormat::Encoded encoded =
            SettingsFormat::encode(programName, model->entries(), fileCodec);
    const QString entry = encoded.refusedRow < 0
            ? tr("the program name")
            : tr("the entry \"%1\"").arg(model->text(encoded.refusedRow, 0));
    switch (encoded.refusal) {
    case SettingsFormat::Encoded::Refusal::LineFeed:
        notice(tr("Nothing was saved: %1 holds a line break, which %2 cannot store.")
                       .arg(entry, shownPath(settingsPath)));
        return;
    case SettingsFormat::Encoded::Refusal::Unencodable:
        notice(tr("Nothing was saved: %1 holds characters that GBK cannot encode.").arg(entry));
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
            tr("%1 held bytes that are not valid GBK. Saving writes them as \"?\". Save anyway?")
                    .arg(shownPath(settingsPath)),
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
    if (!SettingsFileWriter::write(settingsPath, bytes, &reason))
        notice(tr("Could not save %1: %2.").arg(shownPath(settingsPath), reason));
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
    notice(tr("Could not start %1: %2.")
                   .arg(shownPath(launchPath), QString::fromLocal8Bit(std::strerror(error))));
}

QString MyWidget::shownPath(const QString &latin1Path)
{
    // Paths hold the command line's bytes one per character; show them as the system names them.
    return QFile::decodeName(latin1Path.toLatin1());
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
