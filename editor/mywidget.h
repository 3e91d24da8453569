#pragma once

#include "filesnapshot.h"
#include "settingsfilereader.h"
#include "settingsformat.h"
#include "zmainwidget.h"

#include <QDialogButtonBox>

#include <functional>

class NoticeBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingListView;
class UTIL_CST;

// The one window: the settings list in the content area, an edit panel that
// takes the list's place while a text entry is edited, and soft keys that
// save the file and leave. MyWidget is the class name the window has always been known by.
class MyWidget : public ZMainWidget
{
    Q_OBJECT
public:
    explicit MyWidget(QWidget *parent = nullptr);
    ~MyWidget() override;

    // The longest value the edit panel edits. Its line edit lays out the whole text at
    // every key, about 0.3 us a character here: past this a key press would take too
    // long on a handset, so the panel says the value is too long and keeps it whole.
    static constexpr qsizetype longestEditableValue = 65536;

private slots:
    void chgSave();
    void chgCancle(); // spelt as the slot has always been spelt
    void chgClear();
    void chgValue();
    void getFile();
    void sltSave();
    void sltQuit();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The constructor's three parts, in the order the window is built: the soft-key bar and
    // the content area it returns, the edit panel, the list in the content area.
    QWidget *buildSoftKeysAndContent();
    void buildEditPanel();
    void buildList(QWidget *contentBox);
    // The column-width rule, for the window's width now.
    void fitValueColumn();
    // The edit panel's five widgets, all shown or all hidden.
    void setPanelShown(bool shown);

    struct Doubt
    {
        QString objectName;
        QString text;
    };
    // Asks each doubt in turn and writes only when every answer was Save.
    void saveAfterAsking(QList<Doubt> doubts);
    // Writes the list as it is now (a question in between is modal, so it is what was
    // checked), unless what is at the path is no longer expected; then asks again.
    void writeSettings(const FileSnapshot &expected);
    // A short message to the user about something that did not work.
    void notice(const QString &text);
    // A question whose default answer is No; onYes runs only when the user says Save.
    void ask(const QString &objectName, const QString &text, std::function<void()> onYes);
    // A handset box over the window that deletes itself once closed; not yet open.
    NoticeBox *makeBox(const QString &objectName, const QString &text,
                       QDialogButtonBox::StandardButtons buttons);
    // What subject holds that the file cannot; empty when it can hold it.
    static QString refusalText(SettingsFormat::Refusal refusal, const QString &subject);
    // What happened to the file on disk, with %1 for its name; empty when nothing did.
    static QString changeText(FileSnapshot::Change change);
    // Why a file that is there was not read, from the system's words or the kernel file
    // system's name; the notice at start and the question at save are both worded from it.
    static QString unreadReason(SettingsFileReader::Status status, const QString &systemReason);
    // What of the file a save of the list as loaded loses, in words; empty when nothing.
    static QString unseenText(const SettingsFormat::Loaded &loaded);

    QLabel *nameLabel;
    QLineEdit *valueEdit;
    // Over the field, for a value too long for it: a placeholder is not drawn while a
    // centred field has the focus, and the panel's large font would cut it short.
    QLabel *tooLongLabel;
    QPushButton *agreeButton;
    QPushButton *cancelButton;
    QPushButton *clearButton;
    UTIL_CST *softKeys;
    SettingListView *settingList = nullptr;

    // What the settings file was when it was read, or last saved.
    FileSnapshot fileSnapshot;
    // Why the file that was read may not be what the list shows; empty when it is.
    QString loadDoubt;
    // What the file held that a save would lose; empty when nothing.
    QString unseenDoubt;
};
