/*
 * Writes the settings files the window tests start from, opens windows on them and resets the
 * process-wide state. openWindow relies on writeSettings having set the global settingsPath before
 * it makes the MyWidget.
 */
#include "windowfixture.h"

#include "mywidget.h"
#include "processstate.h"
#include "settinglistview.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

QString WindowFixture::writeSettings(const QTemporaryDir &dir, const QByteArray &text)
{
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("s%1.cfg").arg(++serial));
    QFile file(path);
    // Only a negative count is a failure: an empty text writes 0 bytes and gives a valid empty
    // file. settingsPath is set only after the write succeeds.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(fileCodec->fromUnicode(QString::fromUtf8(text))) < 0)
        return QString();
    settingsPath = path;
    return path;
}

std::unique_ptr<MyWidget> WindowFixture::openWindow(const QTemporaryDir &dir,
                                                    const QByteArray &text)
{
    if (writeSettings(dir, text).isEmpty())
        return nullptr;
    auto window = std::make_unique<MyWidget>();
    window->resize(240, 320);
    window->show();
    return window;
}

WindowFixture::ListWindow WindowFixture::openChecksAndText(const QTemporaryDir &dir)
{
    ListWindow opened { openWindow(dir, checksAndText) };
    if (opened.window)
        opened.list = opened.window->findChild<SettingListView *>(QStringLiteral("settingList"));
    return opened;
}

QByteArray WindowFixture::contentsOf(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WindowFixture::resetProcessState()
{
    settingsPath = QString();
    programName = QString();
    launchPath = QString::fromLatin1("");
}
