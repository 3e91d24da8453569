#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class MyWidget;
class QTemporaryDir;
class SettingListView;

// What the window suites share: a settings file to open, the window on it, the process
// state each test starts from.
class WindowFixture
{
public:
    // Writes text, UTF-8 in the test's source, as GBK to a new file in dir and names it
    // the settings file; empty when it could not be written.
    static QString writeSettings(const QTemporaryDir &dir, const QByteArray &text);
    // The window on that file at the handset's size, shown; null when the file could not
    // be written.
    static std::unique_ptr<MyWidget> openWindow(const QTemporaryDir &dir, const QByteArray &text);

    // A title, then two Boolean entries, one on and one off, and a text entry.
    static constexpr char checksAndText[] = "[setup]\nname=t\nL.on=1\nL.off=0\nS.text=value\n";
    struct ListWindow
    {
        std::unique_ptr<MyWidget> window;
        SettingListView *list = nullptr;
    };
    // The window on checksAndText, as openWindow, and its settingList.
    static ListWindow openChecksAndText(const QTemporaryDir &dir);

    static QByteArray contentsOf(const QString &path);
    // The process state as main() leaves it before the window is made.
    static void resetProcessState();
};
