#include "mywidget.h"

#include "editpanelgeometry.h"
#include "inheritedstate.h"
#include "kernelfilesystem.h"
#include "keypadfocusrow.h"
#include "noticebox.h"
#include "pathpicker.h"
#include "processstate.h"
#include "screenhandover.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "settingsfilereader.h"
#include "settingsfilewriter.h"
#include "settingsformat.h"
#include "util_cst.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

MyWidget::MyWidget(QWidget *parent)
    : ZMainWidget(QString::fromLatin1("my prog"), true, parent, nullptr, 4097)
{
    QWidget *contentBox = buildSoftKeysAndContent();
    buildEditPanel();
    // The places above are a 240 x 320 screen's; any other screen gets its own.
    new EditPanelGeometry(contentBox,
                          { nameLabel, valueEdit, agreeButton, clearButton, cancelButton }, this);
    buildList(contentBox);

    getFile();

    settingList->setSorting(2, false);

    fitValueColumn();

    getTitleBarWidget()->setText(programName);
    getTitleBarWidget()->setAlignment(Qt::AlignHCenter);
    // What a screen reader and a desktop's task list call the window.
    setWindowTitle(programName.isEmpty() ? QStringLiteral("prefpad") : programName);
    settingList->setFocus();
}

void MyWidget::fitValueColumn()
{
    // Short names leave the values the rest of the screen's width, less the list's frame
    // (235 on a 240 px screen); past 160 px of names, the values follow their own width and
    // scroll.
    const int nameWidth = settingList->columnWidth(0);
    if (nameWidth < 160) {
        settingList->setColumnWidthMode(1, SettingListView::Manual);
        settingList->setColumnWidth(1, qMax(0, width() - (240 - 235) - nameWidth));
    }
}

void MyWidget::resizeEvent(QResizeEvent *event)
{
    ZMainWidget::resizeEvent(event);
    // Full screen on another screen than 240 px wide.
    if (settingList)
        fitValueColumn();
}

QWidget *MyWidget::buildSoftKeysAndContent()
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

    connect(softKeys->getMidBtn(), &QPushButton::clicked, this, &MyWidget::sltSave);
    connect(softKeys->getRightBtn(), &QPushButton::clicked, this, &MyWidget::sltQuit);
    return contentBox;
}

void MyWidget::buildEditPanel()
{
    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->move(40, 80);
    nameLabel->resize(160, 40);

    QFont panelFont = QApplication::font();
    panelFont.setPixelSize(18);
    nameLabel->setFont(panelFont);
    nameLabel->setAlignment(Qt::AlignHCenter);

    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    // The entry's name labels the value field for a screen reader.
    nameLabel->setBuddy(valueEdit);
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
    // Qt's default of 32767 characters would cut longer values on Agree.
    valueEdit->setMaxLength(std::numeric_limits<int>::max());
    // The window outlives the toolkit: emptied first, the field holds none of the fonts it
    // laid its text out with, and the toolkit frees them with its font cache.
    connect(qApp, &QCoreApplication::aboutToQuit, valueEdit, &QLineEdit::clear);
    tooLongLabel = new QLabel(QStringLiteral("Too long to edit here"), valueEdit);
    tooLongLabel->setObjectName(QStringLiteral("tooLongLabel"));
    tooLongLabel->setTextFormat(Qt::PlainText);
    // The application's font, not the field's larger one, so that it fits the field's width.
    tooLongLabel->setFont(QApplication::font());
    tooLongLabel->setAlignment(Qt::AlignCenter);
    tooLongLabel->setWordWrap(true);
    tooLongLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette quiet = tooLongLabel->palette();
    quiet.setColor(QPalette::WindowText, valueEdit->palette().color(QPalette::PlaceholderText));
    tooLongLabel->setPalette(quiet);
    tooLongLabel->hide();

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
    // A keypad has no Tab: the arrows reach the buttons, and Return presses the one in focus.
    new KeypadFocusRow(valueEdit, { agreeButton, clearButton, cancelButton }, this);
    for (QPushButton *button : { agreeButton, clearButton, cancelButton })
        button->setAutoDefault(true);

    connect(agreeButton, &QPushButton::clicked, this, &MyWidget::chgSave);
    connect(cancelButton, &QPushButton::clicked, this, &MyWidget::chgCancle);
    connect(clearButton, &QPushButton::clicked, this, &MyWidget::chgClear);

    setPanelShown(false);
}

void MyWidget::buildList(QWidget *contentBox)
{
    settingList = new SettingListView(contentBox);
    settingList->setObjectName(QStringLiteral("settingList"));
    contentBox->layout()->addWidget(settingList);
    settingList->addColumn(uiText("Item Name   "), -1);
    settingList->addColumn(uiText("ContentValue"), -1);

    settingList->header()->setSectionsClickable(false);

    connect(settingList, &QAbstractItemView::doubleClicked, this, &MyWidget::chgValue);
    // The keypad's way to the same actions: Return edits a row (a Boolean row toggles, in
    // the list view), Return and Escape in the edit panel agree and cancel.
    connect(settingList, &SettingListView::returnPressed, this, &MyWidget::chgValue);
    connect(valueEdit, &QLineEdit::returnPressed, this, &MyWidget::chgSave);
    new QShortcut(QKeySequence(Qt::Key_Escape), valueEdit, this, &MyWidget::chgCancle);
    // A keypad's Clear key presses "Clear " while the panel is open.
    auto *clearKey = new QShortcut(QKeySequence(Qt::Key_Clear), clearButton);
    clearKey->setContext(Qt::WindowShortcut);
    connect(clearKey, &QShortcut::activated, clearButton, &QPushButton::click);
    // A phone keypad's pound key saves from the list, where it types nothing; in the panel
    // it is a character of the value.
    auto *poundKey = new QShortcut(QKeySequence(Qt::Key_NumberSign), settingList);
    poundKey->setContext(Qt::WidgetShortcut);
    connect(poundKey, &QShortcut::activated, softKeys->getMidBtn(), &QPushButton::click);
    settingList->setAccessibleName(QStringLiteral("Settings"));
}

void MyWidget::setPanelShown(bool shown)
{
    // In the order they stand on the screen, as the panel opens and closes.
    for (QWidget *widget : std::initializer_list<QWidget *> { nameLabel, valueEdit, agreeButton,
                                                              cancelButton, clearButton })
        widget->setVisible(shown);
}

MyWidget::~MyWidget() = default;

void MyWidget::chgSave()
{
    const int row = settingList->currentRow();
    if (row < 0)
        return;
    // A value too long for the panel was never in it: Agree keeps it whole.
    if (valueEdit->isReadOnly()) {
        chgCancle();
        return;
    }
    // Refused here, with the panel still open to mend it, so that every save can write what
    // the list holds. U+FFFD stands for bytes of the file that are not GBK; one typed in the
    // panel is a character GBK has no code for, and the save could not tell the two apart.
    SettingListModel *model = settingList->settingModel();
    const QString typed = valueEdit->text();
    SettingsFormat::Refusal refusal = SettingsFormat::refusalFor(typed, fileCodec);
    if (typed.count(QChar::ReplacementCharacter)
        > model->entries().value(row).count(QChar::ReplacementCharacter))
        refusal = SettingsFormat::Refusal::Unencodable;
    if (refusal != SettingsFormat::Refusal::None) {
        notice(refusalText(refusal,
                           QStringLiteral("The new value of \"%1\"").arg(model->text(row, 0))));
        return;
    }
    model->setText(row, 1, typed);
    chgCancle();
}

void MyWidget::chgCancle()
{
    setPanelShown(false);
    settingList->show();
    settingList->setFocus();
}

void MyWidget::chgClear()
{
    // Also a value too long to edit here can be emptied, and a new one typed in its place.
    valueEdit->setReadOnly(false);
    tooLongLabel->hide();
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
        const bool tooLong
            = model->entries().value(row, longestEditableValue + 1).size() > longestEditableValue;
        valueEdit->setReadOnly(tooLong);
        valueEdit->setText(tooLong ? QString() : model->text(row, 1));
        nameLabel->setText(model->text(row, 0));
        settingList->hide();
        setPanelShown(true);
        tooLongLabel->setGeometry(valueEdit->rect());
        tooLongLabel->setVisible(tooLong);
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
    const auto refusal = SettingsFormat::refusalForPicked(path, fileCodec);
    const QString refused
        = refusalText(refusal, QStringLiteral("%1 was not taken: its name").arg(path));
    if (!refused.isEmpty()) {
        notice(refused);
        return;
    }
    model->setText(row, 1, path);
}

void MyWidget::getFile()
{
    const QString path = settingsPathDisplayName();
    SettingsFileReader::Result read = SettingsFileReader::read(
        settingsPathBytes(), SettingsFormat::largestLoadable(SettingsFileReader::machineMemory()));
    fileSnapshot = read.file;
    QString unreadBecause;
    switch (read.status) {
    case SettingsFileReader::Status::NoPath:
    case SettingsFileReader::Status::Missing: // a new file
        return;
    case SettingsFileReader::Status::Unreadable:
    case SettingsFileReader::Status::NotRegular:
    case SettingsFileReader::Status::KernelFile:
    case SettingsFileReader::Status::TooLarge:
        unreadBecause = unreadReason(read.status, read.reason);
        break;
    case SettingsFileReader::Status::Read: {
        SettingsFormat::Loaded loaded = SettingsFormat::parse(std::move(read.bytes), fileCodec);
        if (loaded.tooLarge) {
            unreadBecause = unreadReason(SettingsFileReader::Status::TooLarge, QString());
            break;
        }
        // Blank and comment lines are nothing to lose; NUL bytes and bytes that are not GBK are
        // another kind of file, such as UTF-16 or a binary.
        if ((loaded.nulBytes > 0 || loaded.invalidBytes > 0) && loaded.programName.isNull()
            && loaded.entries.count() == 0) {
            const QString because = QStringLiteral("no name line and no entry");
            loadDoubt
                = QStringLiteral("%1 held nothing prefpad understands (%2)").arg(path, because);
            notice(QStringLiteral("%1 holds nothing prefpad understands: %2.").arg(path, because));
        } else {
            unseenDoubt = unseenText(loaded);
        }
        if (!loaded.programName.isNull())
            programName = loaded.programName;
        settingList->settingModel()->setEntries(std::move(loaded.entries));
        return;
    }
    }
    // Whatever is there would be replaced by the next save, so the user hears of it now.
    loadDoubt = QStringLiteral("%1 could not be read (%2)").arg(path, unreadBecause);
    notice(QStringLiteral("Could not read %1: %2.").arg(path, unreadBecause));
}

void MyWidget::sltSave()
{
    if (settingsPath.isEmpty()) {
        notice(
            QStringLiteral("Nothing was saved: no settings file was named when prefpad started."));
        return;
    }
    const SettingListModel *model = settingList->settingModel();
    // Checked first, and written later straight to the file as it is encoded.
    const SettingsFormat::Checked checked
        = SettingsFormat::check(programName, model->entries(), fileCodec);
    const QString entry = checked.refusedRow < 0
        ? QStringLiteral("the program name")
        : QStringLiteral("the entry \"%1\"").arg(model->text(checked.refusedRow, 0));
    const QString refused
        = refusalText(checked.refusal, QStringLiteral("Nothing was saved: %1").arg(entry));
    if (!refused.isEmpty()) {
        notice(refused);
        return;
    }

    const QString path = settingsPathDisplayName();
    QList<Doubt> doubts;
    if (!loadDoubt.isEmpty())
        doubts.append({ QStringLiteral("replaceUnreadFileQuestion"),
                        QStringLiteral("When prefpad started, %1. Saving replaces it with the "
                                       "list shown here. Save anyway?")
                            .arg(loadDoubt) });
    if (!unseenDoubt.isEmpty())
        doubts.append(
            { QStringLiteral("replaceUnseenBytesQuestion"),
              QStringLiteral("Saving %1 loses %2. Save anyway?").arg(path, unseenDoubt) });
    if (checked.replacesInvalidBytes)
        doubts.append({ QStringLiteral("replaceInvalidBytesQuestion"),
                        QStringLiteral("%1 held bytes that are not valid GBK. Saving writes them "
                                       "as \"?\". Save anyway?")
                            .arg(path) });
    saveAfterAsking(std::move(doubts));
}

void MyWidget::saveAfterAsking(QList<Doubt> doubts)
{
    if (doubts.isEmpty()) {
        writeSettings(fileSnapshot);
        return;
    }
    const Doubt first = doubts.takeFirst();
    ask(first.objectName, first.text, [this, rest = std::move(doubts)] { saveAfterAsking(rest); });
}

void MyWidget::writeSettings(const FileSnapshot &expected)
{
    const SettingEntries &entries = settingList->settingModel()->entries();
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        settingsPathBytes(),
        [&](const ByteSink &sink) {
            return SettingsFormat::encodeTo(programName, entries, fileCodec, sink);
        },
        expected);
    if (result.ok) {
        // The list is now what the file holds: the next save asks only about what happens later.
        fileSnapshot = result.written;
        loadDoubt.clear();
        unseenDoubt.clear();
        // A state folder that someone else could reach was not trusted with the old bytes.
        if (!result.stateFoldersPassedOver.isEmpty())
            notice(QStringLiteral("Saved %1; %2.")
                       .arg(settingsPathDisplayName(), result.stateFoldersPassedOver));
        return;
    }
    // Written, but not confirmed: what is there now is what the next save compares with.
    if (result.written.existed())
        fileSnapshot = result.written;
    const QString path = settingsPathDisplayName();
    if (result.change != FileSnapshot::Change::None) {
        // Seen where the write acts, after every answer: asked again, against what is there now.
        // Where the path leads now, for root to judge a swapped folder or link by.
        const QString leadsTo = result.leadsTo.isEmpty()
            ? QString()
            : QStringLiteral(" It now leads to %1.").arg(QFile::decodeName(result.leadsTo));
        ask(QStringLiteral("replaceChangedFileQuestion"),
            changeText(result.change).arg(path) + leadsTo
                + QStringLiteral(" Saving writes the list shown here in its place. Save anyway?"),
            [this, found = result.found] { writeSettings(found); });
        return;
    }
    QString text = QStringLiteral("Could not save %1: %2.").arg(path, result.reason);
    const QString backup = QFile::decodeName(result.backupPath);
    const bool inPlace = result.method == SettingsFileWriter::Method::InPlace;
    if (!backup.isEmpty() && result.holds == SettingsFileWriter::Holds::Old)
        text += QStringLiteral(" Its old contents were put back; a copy of them is kept in %1.")
                    .arg(backup);
    else if (!backup.isEmpty())
        text += QStringLiteral(" It may now hold part of the new contents; its old contents are "
                               "kept in %1.")
                    .arg(backup);
    else if (inPlace && result.holds == SettingsFileWriter::Holds::Mix)
        text += QStringLiteral(" It may now hold part of the new contents.");
    else if (inPlace && result.holds == SettingsFileWriter::Holds::New)
        text += QStringLiteral(" It holds the new contents, but they may not last.");
    notice(text);
}

void MyWidget::sltQuit()
{
    if (launchPath.isEmpty()) {
        QApplication::exit(0);
        return;
    }
    QByteArray file = launchPath.toLatin1();
    char *arguments[] = { file.data(), nullptr };
    ScreenHandOver::leave();
    InheritedState::restore();
    execvp(file.constData(), arguments);
    // Still here: the program could not be started. Say so; the window stays
    // as it was and the exit key tries again.
    const int error = errno;
    InheritedState::takeBack();
    ScreenHandOver::stay();
    notice(QStringLiteral("Could not start %1: %2.")
               .arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(error))));
}

QString MyWidget::unseenText(const SettingsFormat::Loaded &loaded)
{
    QStringList parts;
    if (loaded.nameLineLost)
        parts << QStringLiteral("its name line");
    if (loaded.lostLines > 0)
        parts
            << (loaded.lostLines == 1
                    ? QStringLiteral("1 line that the list does not hold")
                    : QStringLiteral("%1 lines that the list does not hold").arg(loaded.lostLines));
    if (loaded.droppedBytes > 0)
        parts << QStringLiteral("a lone GBK lead byte at its end");
    if (parts.size() > 1)
        parts.last().prepend(QStringLiteral("and "));
    return parts.join(parts.size() > 2 ? QStringLiteral(", ") : QStringLiteral(" "));
}

QString MyWidget::unreadReason(SettingsFileReader::Status status, const QString &systemReason)
{
    switch (status) {
    case SettingsFileReader::Status::NotRegular:
        return QStringLiteral("it is not a regular file");
    case SettingsFileReader::Status::KernelFile:
        return kernelFileText(systemReason);
    case SettingsFileReader::Status::TooLarge:
        return QStringLiteral("the file is too large");
    default:
        return systemReason;
    }
}

QString MyWidget::changeText(FileSnapshot::Change change)
{
    switch (change) {
    case FileSnapshot::Change::None:
        break;
    case FileSnapshot::Change::Modified:
        return QStringLiteral("%1 was changed by another program since prefpad read it.");
    case FileSnapshot::Change::Replaced:
        return QStringLiteral("%1 was replaced by another file since prefpad read it.");
    case FileSnapshot::Change::Deleted: // saving makes it anew, as a save does
        break;
    case FileSnapshot::Change::Created:
        return QStringLiteral("%1 was made by another program since prefpad started.");
    case FileSnapshot::Change::LinkChanged:
        return QStringLiteral("%1 leads elsewhere than when prefpad read it: a symbolic link was "
                              "put there, changed or taken away.");
    case FileSnapshot::Change::Moved:
        return QStringLiteral("%1 is in another folder than when prefpad read it: a folder on "
                              "its path was moved or replaced.");
    }
    return QString();
}

QString MyWidget::refusalText(SettingsFormat::Refusal refusal, const QString &subject)
{
    switch (refusal) {
    case SettingsFormat::Refusal::LineFeed:
        return QStringLiteral("%1 holds a line break, which %2 cannot store.")
            .arg(subject, settingsPathDisplayName());
    case SettingsFormat::Refusal::Unencodable:
        return QStringLiteral("%1 holds characters that GBK cannot encode.").arg(subject);
    case SettingsFormat::Refusal::None:
        break;
    }
    return QString();
}

void MyWidget::notice(const QString &text)
{
    // Shown once the event loop runs, so a notice from the constructor waits for the window,
    // and nothing blocks the caller.
    QMetaObject::invokeMethod(
        this,
        [this, text] { makeBox(QStringLiteral("notice"), text, QDialogButtonBox::Ok)->open(); },
        Qt::QueuedConnection);
}

void MyWidget::ask(const QString &objectName, const QString &text, std::function<void()> onYes)
{
    NoticeBox *question
        = makeBox(objectName, text, QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    question->setDefaultButton(QDialogButtonBox::Cancel);
    question->setEscapeButton(QDialogButtonBox::Cancel);
    connect(question, &NoticeBox::buttonClicked, this,
            [question, onYes = std::move(onYes)](QAbstractButton *button) {
                if (question->standardButton(button) == QDialogButtonBox::Save)
                    onYes();
            });
    question->open();
}

NoticeBox *MyWidget::makeBox(const QString &objectName, const QString &text,
                             QDialogButtonBox::StandardButtons buttons)
{
    auto *box = new NoticeBox(QStringLiteral("prefpad"), text, buttons, this);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
