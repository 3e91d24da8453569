#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class MyWidget;
class QTemporaryDir;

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
    static QByteArray contentsOf(const QString &path);
    // The process state as main() leaves it before the window is made.
    static void resetProcessState();
};
