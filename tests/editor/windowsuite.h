#pragma once

#include "mywidget.h"
#include "noticebox.h"
#include "settinglistview.h"
#include "windowfixture.h"
#include "zapplication.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the window's suites share: the font they measure with, the process state each test
// starts from, a folder for their files, and ways to reach into the window.
class WindowSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

protected:
    std::unique_ptr<MyWidget> openWindow(const QByteArray &gbkText);
    static SettingListView *listOf(MyWidget &window)
    {
        return window.findChild<SettingListView *>(QStringLiteral("settingList"));
    }

    // The message box the window put up, once the event loop has shown it.
    static NoticeBox *waitForBox(MyWidget &window, const QString &objectName)
    {
        NoticeBox *box = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            box = window.findChild<NoticeBox *>(objectName);
            return box && box->isVisible();
        });
        return shown ? box : nullptr;
    }
    static bool putFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    }
    static QByteArray contentsOf(const QString &path) { return WindowFixture::contentsOf(path); }

    QTemporaryDir dir;
};

// A window suite's main, on the handset framework's application.
template<typename Suite> int windowSuiteMain(int argc, char **argv)
{
    ZApplication app(argc, argv);
    Suite test;
    return QTest::qExec(&test, argc, argv);
}
