#pragma once

#include "zmainwidget.h"

class QLabel;
class QLineEdit;
class QPushButton;
class SettingListView;
class UTIL_CST;

// The one window: the settings list in the content area, an edit panel that
// takes the list's place while a text entry is edited, and soft keys that
// save the file and leave.
class MyWidget : public ZMainWidget
{
    Q_OBJECT
public:
    explicit MyWidget(QWidget *parent = nullptr);
    ~MyWidget() override;

private slots:
    void chgSave();
    void chgCancle();
    void chgClear();
    void chgValue();
    void getFile();
    void sltSave();
    void sltQuit();

private:
    void writeSettings(const QByteArray &bytes);
    // A short message to the user about something that did not work.
    void notice(const QString &text);
    static QString filePath(const QString &latin1Path);
    static bool nameableFile(const QString &latin1Path);

    QLabel *nameLabel;
    QLineEdit *valueEdit;
    QPushButton *agreeButton;
    QPushButton *cancelButton;
    QPushButton *clearButton;
    UTIL_CST *softKeys;
    SettingListView *settingList;
};
