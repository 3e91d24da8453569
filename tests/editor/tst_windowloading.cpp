/*
 * Checks what the window shows, and what it leaves untouched, when it starts on a given settings
 * file. Each test prepares a file or a path, puts it in the global settingsPath and only then
 * makes a MyWidget, which takes the path from there. The results are read from the title bar, the
 * list's model, the global programName and the NoticeBox children. Notices are fetched with
 * waitForBox, which runs the event loop and gives null on a timeout, so a QVERIFY comes before the
 * box is used.
 */
#include "directoryview.h"
#include "mywidget.h"
#include "noticebox.h"
#include "processstate.h"
#include "settinglistdelegate.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "settingsformat.h"
#include "util_cst.h"
#include "windowfixture.h"
#include "windowsuite.h"
#include "zapplication.h"
#include "zbasedialog.h"
#include "zpushbutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

// Loading the settings file into the window: its title and rows, the text as it is, and the
// files it will not read.
class TestWindowLoading : public WindowSuite
{
    Q_OBJECT

private slots:
    void titleComesFromTheFile_data();
    void titleComesFromTheFile();
    void rowsStayInFileOrder();
    void unreadableFileIsReported();
    void fileTooLargeIsNotRead();
    void kernelFileIsNeitherReadNorWritten();
    void settingsPathIsTheCommandLinesBytes();
    void textFromTheFileIsShownAsItIs();
};

void TestWindowLoading::titleComesFromTheFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("header and name line") << QByteArray("[setup]\nname=Tools\nS.a=b\n") << "Tools";
    QTest::newRow("no header") << QByteArray("S.a=b\n") << "";
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestWindowLoading::titleComesFromTheFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    auto window = openWindow(text);
    QVERIFY(window);
    QCOMPARE(window->getTitleBarWidget()->text(), title);
    QCOMPARE(window->getTitleBarWidget()->alignment(), Qt::AlignHCenter);
}

void TestWindowLoading::rowsStayInFileOrder()
{
    // Unsorted names, four type letters and a repeated alpha: sorting by name would give alpha,
    // alpha, beta, mid, zeta, sorting by letter would put beta first, and merging duplicates would
    // leave four rows.
    auto window = openWindow("S.zeta=1\nL.alpha=1\nP.mid=/\nF.beta=/etc\nS.alpha=2\n");
    QVERIFY(window);
    SettingListView *list = listOf(*window);
    // The click points below come from the header's geometry, so the window has to be on screen
    // and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList expected { "zeta", "alpha", "mid", "beta", "alpha" };
    const auto names = [list] {
        QStringList result;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            result << list->settingModel()->text(row, 0);
        return result;
    };
    QCOMPARE(names(), expected);
    // A tap on a heading does not re-sort.
    QHeaderView *header = list->header();
    for (int section : { 0, 1 }) {
        // Five pixels in from the section's left edge, at half height. The click goes to the
        // viewport, the child widget that takes a scroll area's mouse input.
        const QPoint centre(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    QCOMPARE(names(), expected);
    // names() reads the text through settingModel(); this asks the model the view itself shows, so
    // a reordering there would be seen as well.
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("zeta"));
}

void TestWindowLoading::unreadableFileIsReported()
{
    // A folder in the file's place cannot be read; a later save would replace it.
    settingsPath = dir.filePath(QStringLiteral("folder.cfg"));
    QVERIFY(QDir().mkpath(settingsPath));
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().startsWith(QStringLiteral("Could not read ") + settingsPath),
             qPrintable(box->text()));
    QCOMPARE(listOf(window)->model()->rowCount(), 0);

    // A file that is simply not there yet is a new file, not an error.
    settingsPath = dir.filePath(QStringLiteral("new.cfg"));
    MyWidget fresh;
    fresh.show();
    // Delivers what the load may have posted, so that a queued notice would exist by the time its
    // absence is checked; waitForBox would have to sit out its timeout instead.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!fresh.findChild<NoticeBox *>());
}

void TestWindowLoading::fileTooLargeIsNotRead()
{
    // Past what any target loads; sparse, so it costs no disk. Reading it would take
    // 3 GiB on a 64-bit handset and fail outright on a 32-bit one.
    const qint64 size = qint64(3) << 30;
    settingsPath = dir.filePath(QStringLiteral("huge.cfg"));
    QFile file(settingsPath);
    // The size is a qint64 because 3 << 30 is 3221225472, above the 2147483647 a 32-bit int holds;
    // resize() extends the file to it without writing data.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QCOMPARE(box->text(),
             QStringLiteral("Could not read %1: the file is too large.").arg(settingsPath));
    QCOMPARE(listOf(window)->model()->rowCount(), 0);
    // An unchanged size shows that the refused load did not truncate or rewrite the file.
    QCOMPARE(QFileInfo(settingsPath).size(), size);
    QFile::remove(settingsPath);
}

void TestWindowLoading::kernelFileIsNeitherReadNorWritten()
{
    // A regular file by its mode whose size and contents the kernel makes up; answering
    // Save must not write into it.
    settingsPath = QStringLiteral("/proc/self/status");
    MyWidget window;
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    const QString because = QStringLiteral(
        "it is on procfs, where the kernel shows its own state, not a settings file");
    QCOMPARE(box->text(), QStringLiteral("Could not read /proc/self/status: %1.").arg(because));
    // Hidden before the save, so that the later wait for a box also named notice cannot be met by
    // this one.
    box->accept();
    QCOMPARE(listOf(window)->model()->rowCount(), 0);

    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnreadFileQuestion"));
    QVERIFY(question);
    // Agreeing to replace the unread file leads on to the write, which has to refuse procfs by
    // itself and with the same reason as the load.
    QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Could not save /proc/self/status: %1.").arg(because));
    box->accept();
}

void TestWindowLoading::settingsPathIsTheCommandLinesBytes()
{
    // main() takes argv one byte per character; the file named must be the one
    // those bytes name, here in UTF-8.
    const QString name = dir.filePath(QStringLiteral("设置 ü.cfg"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileCodec->fromUnicode(QStringLiteral("[setup]\nname=路径\nS.a=1\n")));
    file.close();
    // Each byte of the encoded name becomes one character: in UTF-8 the ü is C3 BC, so
    // settingsPath holds two characters, U+00C3 and U+00BC, in its place.
    settingsPath = QString::fromLatin1(QFile::encodeName(name));
    {
        MyWidget window;
        window.show();
        QCOMPARE(programName, QStringLiteral("路径"));
        QCOMPARE(listOf(window)->model()->rowCount(), 1);
        // The new value makes the saved bytes differ from the loaded ones; without it, a save that
        // went to some other path would go unnoticed.
        listOf(window)->settingModel()->setText(0, 1, QStringLiteral("2"));
        QMetaObject::invokeMethod(&window, "sltSave");
        QCOMPARE(contentsOf(name),
                 fileCodec->fromUnicode(QStringLiteral("[setup]\nname=路径\nS.a=2\n")));
    }

    // Bytes that are not UTF-8 name a file like any others.
    const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xe9.cfg";
    {
        // Goes out of scope before the window is made, which flushes QFile's buffer and closes the
        // descriptor.
        QFile other;
        // Opened by its raw bytes: E9 followed by a dot is not valid UTF-8, so no QString that
        // QFile encodes as UTF-8 yields this name.
        const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(other.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QVERIFY(other.write("[setup]\nname=Latin\nS.a=1\n") > 0);
    }
    settingsPath = QString::fromLatin1(latin1Name);
    MyWidget window;
    window.show();
    QCOMPARE(programName, QStringLiteral("Latin"));
    QCOMPARE(listOf(window)->model()->rowCount(), 1);
    listOf(window)->settingModel()->setText(0, 1, QStringLiteral("3"));
    QMetaObject::invokeMethod(&window, "sltSave");
    QFile saved;
    const int fd = ::open(latin1Name.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QVERIFY(saved.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(saved.readAll(), QByteArray("[setup]\nname=Latin\nS.a=3\n"));
    QVERIFY(!window.findChild<NoticeBox *>());
    // QTemporaryDir names files through Qt and could not remove this one.
    QCOMPARE(::unlink(latin1Name.constData()), 0);
}

void TestWindowLoading::textFromTheFileIsShownAsItIs()
{
    const QString title = QStringLiteral("<img src=\"/some/picture.png\">");
    const QString name = QStringLiteral("<b>bold</b>&amp;");
    auto window
        = openWindow(QStringLiteral("[setup]\nname=%1\nS.%2=v\n").arg(title, name).toUtf8());
    QVERIFY(window);
    QLabel *titleBar = window->getTitleBarWidget();
    QCOMPARE(titleBar->text(), title);
    // text() returns the string as set even when a label renders markup, so it is the format that
    // proves the tags are shown literally.
    QCOMPARE(titleBar->textFormat(), Qt::PlainText);

    SettingListView *list = listOf(*window);
    // The only row is made current first, as nameLabel is expected to show the name of the chosen
    // entry.
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "chgValue"));
    auto *nameLabel = window->findChild<QLabel *>(QStringLiteral("nameLabel"));
    QVERIFY(nameLabel->isVisible());
    QCOMPARE(nameLabel->text(), name);
    QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
}

int main(int argc, char **argv)
{
    return windowSuiteMain<TestWindowLoading>(argc, argv);
}

#include "tst_windowloading.moc"
