/*
 * Drives the window's save against files that changed, cannot be written or hold more than the
 * list shows, and checks both the dialogs and the bytes on disk. A test puts a path in
 * settingsPath, makes the window, may alter a row or the file, calls sltSave by name and answers
 * the box it finds by object name. An unquestioned save runs inside invokeMethod and an agreed one
 * inside the mouse click, so contents are compared right after them. Until a question is answered,
 * the file has to stay as it was.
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

// Saving from the window: what it refuses or fails to write, and the questions it asks before
// it replaces or drops anything.
class TestWindowSaving : public WindowSuite
{
    Q_OBJECT

private slots:
    void saveRefusalsAreReportedAndWriteNothing_data();
    void saveRefusalsAreReportedAndWriteNothing();
    void saveFailureIsReportedAndKeepsTheRows();
    void invalidBytesAreReplacedOnlyAfterAsking_data();
    void invalidBytesAreReplacedOnlyAfterAsking();
    void changedFileIsReplacedOnlyAfterAsking_data();
    void changedFileIsReplacedOnlyAfterAsking();
    void swappedFolderQuestionSaysWhereThePathLeads();
    void unseenContentIsDroppedOnlyAfterAsking_data();
    void unseenContentIsDroppedOnlyAfterAsking();
    void unreadFileIsReplacedOnlyAfterAsking_data();
    void unreadFileIsReplacedOnlyAfterAsking();
    void noticesAreHandsetNotices();
};

void TestWindowSaving::saveRefusalsAreReportedAndWriteNothing_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // The line feed would split the entry into P.music=two and a stray second line. The bytes F0
    // 9F 98 80 are one UTF-8 character beyond U+FFFF, for which GBK has no code.
    QTest::newRow("line feed") << QStringLiteral("two\nlines") << QStringLiteral("line break");
    QTest::newRow("not in GBK") << QString::fromUtf8("smile \xf0\x9f\x98\x80")
                                << QStringLiteral("GBK cannot encode");
}

void TestWindowSaving::saveRefusalsAreReportedAndWriteNothing()
{
    QFETCH(QString, value);
    QFETCH(QString, reason);
    auto window = openWindow("[setup]\nname=Refuse\nS.first=1\nP.music=/m/\n");
    QVERIFY(window);
    const QByteArray before = contentsOf(settingsPath);
    SettingListModel *model = listOf(*window)->settingModel();
    // Only the model changes here; row 1 is music and column 1 its value, so the notice has to
    // name music and not first.
    model->setText(1, 1, value);
    QMetaObject::invokeMethod(window.get(), "sltSave");
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("\"music\"")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(reason), qPrintable(box->text()));
    QCOMPARE(contentsOf(settingsPath), before);
    QCOMPARE(model->text(1, 1), value);
    QCOMPARE(programName, QStringLiteral("Refuse"));
}

void TestWindowSaving::saveFailureIsReportedAndKeepsTheRows()
{
    auto window = openWindow("[setup]\nname=Kept\nS.a=1\n");
    QVERIFY(window);
    // A directory where the file should be: the writer cannot replace it.
    QVERIFY(QFile::remove(settingsPath));
    // A folder at the path brings out both dialogs: it is not the file that was loaded, hence the
    // question, and it cannot be overwritten, hence the notice after Save.
    QVERIFY(QDir().mkdir(settingsPath));
    QMetaObject::invokeMethod(window.get(), "sltSave");
    // The file is not the one loaded any more: the user is asked first.
    NoticeBox *question = waitForBox(*window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    NoticeBox *box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY2(box->text().startsWith(QStringLiteral("Could not save ") + settingsPath),
             qPrintable(box->text()));
    QVERIFY(QFileInfo(settingsPath).isDir());
    QCOMPARE(listOf(*window)->settingModel()->text(0, 1), QStringLiteral("1"));
    box->accept();

    // With no settings file named there is nowhere to save, and the user is told.
    settingsPath = QString();
    QMetaObject::invokeMethod(window.get(), "sltSave");
    box = waitForBox(*window, QStringLiteral("notice"));
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("no settings file")));
}

void TestWindowSaving::invalidBytesAreReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("editedMeanwhile"); // by another program while the question is open
    QTest::newRow("cancel") << false << false;
    QTest::newRow("save") << true << false;
    // The edit is combined only with Save, since only an agreed save reaches the write, where the
    // second question arises.
    QTest::newRow("save, edited while asked") << true << true;
}

void TestWindowSaving::invalidBytesAreReplacedOnlyAfterAsking()
{
    QFETCH(bool, save);
    QFETCH(bool, editedMeanwhile);
    const QString path = dir.filePath(QStringLiteral("bad-%1.cfg").arg(QTest::currentDataTag()));
    // Hex 81 opens a two-byte GBK character, but 20 is below the range of second bytes, which
    // starts at 40. The save turns 81 into a question mark and keeps the space, giving x? y.
    QByteArray broken("[setup]\nname=Bad\nS.a=x\x81\x20y\n");
    // Written raw: the fixture decodes its text as UTF-8 and would not carry the stray byte 81
    // through.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    settingsPath = path;
    MyWidget window;
    window.show();
    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceInvalidBytesQuestion"));
    QVERIFY(question);
    QCOMPARE(contentsOf(path), broken);
    if (editedMeanwhile) {
        QProcess other;
        // sh takes the first argument after the script as $0, so the path needs no quoting inside
        // the script text. sed -i puts a new file in place of the old one, which is why the later
        // question says replaced rather than changed; & keeps the name line, and S.theirs=1 goes
        // below it.
        other.start("/bin/sh", { "-c", "sed -i 's/^name=Bad$/&\\nS.theirs=1/' \"$0\"", path });
        QVERIFY(other.waitForFinished());
        broken = contentsOf(path);
        QVERIFY2(broken.contains("S.theirs=1"), broken.constData());
    }
    QTest::mouseClick(question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    if (editedMeanwhile) {
        // Seen where the write acts, after the answer, and asked about before anything is lost.
        question = waitForBox(window, QStringLiteral("replaceChangedFileQuestion"));
        QVERIFY(question);
        QVERIFY2(question->text().contains("replaced by another file"),
                 qPrintable(question->text()));
        QCOMPARE(contentsOf(path), broken);
        QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    }
    // After Save the file holds the rows the window loaded, so S.theirs=1 is gone in the edited
    // case: that loss is what the second question was about.
    QCOMPARE(contentsOf(path), save ? QByteArray("[setup]\nname=Bad\nS.a=x? y\n") : broken);
}

void TestWindowSaving::changedFileIsReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("cancel") << false;
    QTest::newRow("save") << true;
}

void TestWindowSaving::changedFileIsReplacedOnlyAfterAsking()
{
    QFETCH(bool, save);
    auto window = openWindow("[setup]\nname=Mine\nS.a=1\n");
    QVERIFY(window);
    // Another program writes the file after prefpad read it.
    QProcess other;
    // The append keeps the same file instead of putting a new one in its place, so the question
    // speaks of a change by another program.
    other.start("/bin/sh", { "-c", "printf 'S.theirs=1\\n' >> \"$0\"", settingsPath });
    QVERIFY(other.waitForFinished());
    const QByteArray theirs("[setup]\nname=Mine\nS.a=1\nS.theirs=1\n");
    QCOMPARE(contentsOf(settingsPath), theirs);

    QMetaObject::invokeMethod(window.get(), "sltSave");
    NoticeBox *question = waitForBox(*window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QVERIFY2(question->text().contains("changed by another program"), qPrintable(question->text()));
    QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
    QCOMPARE(contentsOf(settingsPath), theirs);
    QTest::mouseClick(question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    const QByteArray mine("[setup]\nname=Mine\nS.a=1\n");
    // Save writes the window's own rows and does not merge, so S.theirs=1 is lost; Cancel leaves
    // it.
    QCOMPARE(contentsOf(settingsPath), save ? mine : theirs);
    if (!save)
        return;
    // What was saved is what the window now knows: the next save asks nothing.
    QTRY_VERIFY(!window->findChild<NoticeBox *>());
    listOf(*window)->settingModel()->setText(0, 1, QStringLiteral("2"));
    QMetaObject::invokeMethod(window.get(), "sltSave");
    QCOMPARE(contentsOf(settingsPath), QByteArray("[setup]\nname=Mine\nS.a=2\n"));
    QVERIFY(!window->findChild<NoticeBox *>());
}

void TestWindowSaving::swappedFolderQuestionSaysWhereThePathLeads()
{
    // The file's folder is swapped for a link to another one after the load: the question
    // names where the path leads now, and nothing is written there unasked.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("swap/app")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("swap/elsewhere")));
    settingsPath = dir.filePath(QStringLiteral("swap/app/s.cfg"));
    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[setup]\nname=Mine\nS.a=1\n") > 0);
    file.close();
    MyWidget window;
    window.show();
    QProcess other;
    other.setWorkingDirectory(dir.filePath(QStringLiteral("swap")));
    // After the move the loaded file lies in app.old, and the same path text resolves to
    // elsewhere/s.cfg, which does not exist. The window thus meets a missing file rather than
    // altered contents, and still has to ask.
    other.start("/bin/sh", { "-c", "mv app app.old && ln -s elsewhere app" });
    QVERIFY(other.waitForFinished());
    QMetaObject::invokeMethod(&window, "sltSave");
    NoticeBox *question = waitForBox(window, QStringLiteral("replaceChangedFileQuestion"));
    QVERIFY(question);
    QVERIFY2(
        question->text().contains(QStringLiteral(" It now leads to %1.")
                                      .arg(dir.filePath(QStringLiteral("swap/elsewhere/s.cfg")))),
        qPrintable(question->text()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("swap/elsewhere/s.cfg"))));
    QTest::mouseClick(question->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

// Each row pairs a file with the words the question must contain and the bytes expected after
// Save. In the first row no line feed ends a line, so the whole file is one line starting with
// [setup]: the list stays empty, and the loss is the name line plus the S.a and L.b lines, while
// the header is not counted.
void TestWindowSaving::unseenContentIsDroppedOnlyAfterAsking_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("held"); // what the question names; empty: no question at all
    // Empty: the test only checks that the bytes changed.
    QTest::addColumn<QByteArray>("saved");

    // The question says what the save loses, and nothing of what it keeps.
    QTest::newRow("classic Mac line ends")
        << QByteArray("[setup]\rname=Mac\rS.a=1\rL.b=1\r")
        << QStringLiteral("loses its name line and 2 lines that the list does not hold.")
        << QByteArray("[setup]\nname=\n");
    // 14 characters of two bytes make the 28; the length is given because a plain literal would
    // end at the first NUL. The digit 1 is written \x31, as \0 followed by 1 would be read as the
    // single octal escape \01.
    QTest::newRow("UTF-16LE without a byte-order mark")
        << QByteArray("[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 28)
        << QStringLiteral("loses 1 line that the list does not hold.") << QByteArray();
    // The three mark bytes stand before [setup], so the header is not recognised and name=Bom does
    // not become the title; S.a=1 is still loaded and saved.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF[setup]\nname=Bom\nS.a=1\n")
        << QStringLiteral("loses its name line.") << QByteArray("[setup]\nname=\nS.a=1\n");
    // The length 23 counts the NUL; without it the value would be cut to b and the line feed lost.
    QTest::newRow("NUL inside a value, kept")
        << QByteArray("[setup]\nname=n\nS.a=b\0c\n", 23) << QString()
        << QByteArray("[setup]\nname=n\nS.a=b\0c\n", 23);
    // Only a line feed ends a line, so this is one entry, a, whose value is b, the CR and S.c=d,
    // and not two entries.
    QTest::newRow("lone CR inside a value, kept") << QByteArray("S.a=b\rS.c=d\n") << QString()
                                                  << QByteArray("[setup]\nname=\nS.a=b\rS.c=d\n");
    QTest::newRow("CR before the line end, kept")
        << QByteArray("[setup]\nname=n\nS.a=b\r\r\n") << QString()
        << QByteArray("[setup]\nname=n\nS.a=b\r\r\n");
    // The 81 at the very end has no second byte. It is dropped, not turned into a question mark as
    // in the invalid-bytes test, and the save adds the missing line feed.
    QTest::newRow("lone GBK lead byte at the end")
        << QByteArray("S.b=v\x81") << QStringLiteral("a lone GBK lead byte at its end")
        << QByteArray("[setup]\nname=\nS.b=v\n");
    // Nothing to lose: loaded as an empty list and saved without a word.
    QTest::newRow("only comments and blanks")
        << QByteArray("; nothing\n\n  L.x=1\n") << QString() << QByteArray("[setup]\nname=\n");
}

// The indented L.x=1 of the last row is neither loaded nor reported: it is treated like the
// comment and the blank line, not as an entry whose loss needs a question.
void TestWindowSaving::unseenContentIsDroppedOnlyAfterAsking()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, held);
    QFETCH(QByteArray, saved);
    const QString path = dir.filePath(QStringLiteral("unseen.cfg"));
    QVERIFY(putFile(path, bytes));
    settingsPath = path;
    MyWidget window;
    window.show();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!window.findChild<NoticeBox *>()); // no notice at load
    QMetaObject::invokeMethod(&window, "sltSave");
    if (!held.isEmpty()) {
        NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnseenBytesQuestion"));
        QVERIFY(question);
        QVERIFY2(question->text().contains(held), qPrintable(question->text()));
        QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
        QCOMPARE(contentsOf(path), bytes);
        QTest::mouseClick(question->button(QDialogButtonBox::Save), Qt::LeftButton);
    }
    if (!saved.isEmpty())
        QCOMPARE(contentsOf(path), saved);
    else
        QVERIFY(contentsOf(path) != bytes);
    QTRY_VERIFY(!window.findChild<NoticeBox *>()); // nothing else was asked or said
    programName = QString();
    QVERIFY(QFile::remove(path));
}

void TestWindowSaving::unreadFileIsReplacedOnlyAfterAsking_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize"); // grown to this size with a hole, when not 0
    QTest::addColumn<QString>("notice");

    const QByteArray utf16("\xff\xfe[\0s\0e\0t\0u\0p\0]\0\n\0S\0.\0a\0=\0\x31\0\n\0", 30);
    // The mark FF FE adds two bytes to the 28 of the text. Unlike the same text without the mark
    // in the test above, this one is turned away at load, with a notice.
    QTest::newRow("UTF-16 with a byte order mark")
        << utf16 << qint64(0) << QStringLiteral("holds nothing prefpad understands");
    QTest::newRow("NUL bytes only") << QByteArray("\0\0\0\0", 4) << qint64(0)
                                    << QStringLiteral("holds nothing prefpad understands");
    // Starts with a good header, so only its size, 3221225472 bytes, can be the reason. The qint64
    // comes first to keep the product out of int arithmetic.
    QTest::newRow("too large") << QByteArray("[setup]\nname=Big\n")
                               << qint64(3) * 1024 * 1024 * 1024
                               << QStringLiteral("the file is too large");
}

void TestWindowSaving::unreadFileIsReplacedOnlyAfterAsking()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(QString, notice);
    const QString path = dir.filePath(QStringLiteral("unread.cfg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    if (sparseSize > 0)
        QVERIFY(file.resize(sparseSize));
    file.close();
    const qint64 size = QFileInfo(path).size();
    settingsPath = path;

    // Cancel goes first: it leaves the file as it was, so the second pass meets the same unread
    // file, which Save then replaces.
    for (const bool save : { false, true }) {
        MyWidget window;
        window.show();
        NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(notice), qPrintable(box->text()));
        box->accept();
        QCOMPARE(listOf(window)->model()->rowCount(), 0);

        QMetaObject::invokeMethod(&window, "sltSave");
        NoticeBox *question = waitForBox(window, QStringLiteral("replaceUnreadFileQuestion"));
        QVERIFY(question);
        QCOMPARE(question->defaultButton(), question->button(QDialogButtonBox::Cancel));
        QCOMPARE(QFileInfo(path).size(), size);
        // The sparse file is checked by size alone, since contentsOf would read all 3 GiB.
        if (sparseSize == 0)
            QCOMPARE(contentsOf(path), bytes);
        QTest::mouseClick(
            question->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
            Qt::LeftButton);
        // The list is empty and no name was read, so Save writes a bare header and an empty name
        // line.
        if (save)
            QCOMPARE(contentsOf(path), QByteArray("[setup]\nname=\n"));
        else
            QCOMPARE(QFileInfo(path).size(), size);
        // init() runs between data rows but not between the passes of this loop, so the global is
        // cleared here.
        programName = QString();
    }
    QVERIFY(QFile::remove(path));
}

void TestWindowSaving::noticesAreHandsetNotices()
{
    // A folder whose name holds line feeds in the file's place: a notice that would need
    // more than the screen's height.
    const QString path = dir.filePath(QStringLiteral("lines") + QString(40, QLatin1Char('\n')));
    QVERIFY(QDir().mkpath(path));
    settingsPath = QString::fromLatin1(QFile::encodeName(path));
    MyWidget window;
    window.resize(240, 320);
    window.show();
    NoticeBox *box = waitForBox(window, QStringLiteral("notice"));
    QVERIFY(box);
    // Both limits count: no wider than the class allows, and wholly on the screen, frame included,
    // despite the 40 line feeds in the path.
    QVERIFY2(box->width() <= NoticeBox::maximumWidth
                 && box->screen()->availableGeometry().contains(box->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2").arg(box->width()).arg(box->height())));
    auto *label = box->findChild<QLabel *>(QStringLiteral("noticeText"));
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(box->text().startsWith(QStringLiteral("Could not read ") + path));
    // Wrapped, but every character there.
    const QRegularExpression blanks(QStringLiteral("\\s"));
    // text() is the message as given, while the label's copy may have line breaks added. Removing
    // all white space, the path's own 40 line feeds included, leaves just the characters to
    // compare.
    QCOMPARE(QString(label->text()).remove(blanks), box->text().remove(blanks));
    box->close();
}

int main(int argc, char **argv)
{
    return windowSuiteMain<TestWindowSaving>(argc, argv);
}

#include "tst_windowsaving.moc"
