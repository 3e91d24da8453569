/*
 * Saves settings files into a scratch folder on the real file system, then checks the bytes, the
 * reported result and the folder's whole listing, so that a stray temporary file or backup fails
 * the test. Simple cases call the writer in this process through saveTo, writeBytes or
 * SettingsFileWriter::write. Cases that need a size limit, a preloaded library, another user or a
 * signal run the save in a helper process, so that the trouble strikes there and not in the test
 * runner. Rows create the same names again, so each one needs dir to start out empty.
 */
#include "settingsfilewriter.h"
#include "testcalls.h"
#include "writerfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The replace: a new file written beside the old one and renamed over it, and what a failure
// or a kill on the way leaves behind.
class TestWriterReplace : public WriterFixture
{
    Q_OBJECT

private slots:
    void writesNewAndReplacesOld();
    // Qt Test finds the rows of a test by name alone: a slot called X_data fills the table for X,
    // so the two must be renamed together.
    void writesThroughSymbolicLink_data();
    void writesThroughSymbolicLink();
    void emptyPathRefused();
    void failures_data();
    void failures();
    void readOnlyFileRefused();
    void fullDisk_data();
    void fullDisk();
    void longestNamesSaved_data();
    void longestNamesSaved();
    void piecesFromASource_data();
    void piecesFromASource();
    void faultsAtTheRename_data();
    void faultsAtTheRename();
    void pathNotUtf8();
    void killedReplaceLeavesNoTemporary_data();
    void killedReplaceLeavesNoTemporary();
    void staleTemporaries_data();
    void staleTemporaries();
};

// Three saves to one path: the first makes the file, the second replaces it, the third empties it.
// Empty input is a valid save that leaves a file of no bytes, as the listing at the end confirms.
void TestWriterReplace::writesNewAndReplacesOld()
{
    const QString path = dir->filePath("settings.ini");
    QString reason;
    QVERIFY(saveTo(path, "first\n", &reason));
    QCOMPARE(readAll(path), QByteArray("first\n"));
    QVERIFY(saveTo(path, "second\n", &reason));
    QCOMPARE(readAll(path), QByteArray("second\n"));
    QVERIFY(saveTo(path, QByteArray(), &reason));
    QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestWriterReplace::writesThroughSymbolicLink_data()
{
    QTest::addColumn<QString>("linkTarget"); // as stored in the link; "<dir>" is the folder
    QTest::addColumn<QString>("targetPath"); // the file that must receive the bytes
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("absolute") << "<dir>/sub/real.ini"
                              << "sub/real.ini" << true;
    QTest::newRow("relative") << "sub/real.ini"
                              << "sub/real.ini" << true;
    // Nothing makes sub/missing.ini beforehand: the save must create the file the link names, and
    // not put one in the link's place.
    QTest::newRow("dangling") << "sub/missing.ini"
                              << "sub/missing.ini" << false;
    // Two steps: settings.ini leads to link2, which leads to sub/real.ini. Both links have to
    // survive.
    QTest::newRow("chain") << "link2"
                           << "sub/real.ini" << true;
}

// The bytes must land in the file at the end of the link, while the link itself stays as it was. A
// rename over the path as given would turn the link into a plain file.
void TestWriterReplace::writesThroughSymbolicLink()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, targetPath);
    QFETCH(bool, targetExists);

    QVERIFY(QDir(dir->path()).mkdir("sub"));
    const QString real = dir->filePath("sub/real.ini");
    QVERIFY(writeFile(real, "old\n"));
    // A replaced file is a new inode, so the old mode lasts only if it is carried over. 0640 shows
    // that, since it differs from the 0644 that a umask of 022 commonly gives.
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    QVERIFY(QFile::link("sub/real.ini", dir->filePath("link2")));
    const QString link = dir->filePath("settings.ini");
    const QByteArray stored = QFile::encodeName(linkTarget.replace("<dir>", dir->path()));
    QCOMPARE(::symlink(stored.constData(), QFile::encodeName(link).constData()), 0);

    QString reason;
    QVERIFY2(saveTo(link, "new\n", &reason), qPrintable(reason));
    QVERIFY(S_ISLNK(modeOf(link)));
    char buffer[4096];
    // readlink adds no closing zero and returns -1 on failure. The length is therefore passed on,
    // and held at 0 or more because QByteArray takes a negative size to mean zero-terminated text.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), stored);
    QCOMPARE(readAll(dir->filePath(targetPath)), QByteArray("new\n"));
    // Only a target that was there before has a mode to keep; the dangling row has none to
    // compare.
    if (targetExists)
        QCOMPARE(modeOf(dir->filePath(targetPath)) & 07777, mode_t(0640));
    // Whichever row runs, link2 must still lead to real.ini: both read "old\n" in the dangling row
    // and "new\n" in the others.
    QCOMPARE(readAll(dir->filePath("link2")), readAll(real));
}

void TestWriterReplace::emptyPathRefused()
{
    QString reason;
    QVERIFY(!saveTo(QString(), "x", &reason));
    QCOMPARE(reason, QStringLiteral("no settings file was given"));
    QCOMPARE(causeText(writeBytes(QByteArray(), "x").cause), causeText(Kind::NoPath));
}

// The reason is the system's own text for the error, while the cause also tells which step met it:
// the walk for a bad parent folder, the open for a directory under the last name.
void TestWriterReplace::failures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<SaveCause>("cause");

    QTest::newRow("directory in the file's place")
        << "settings.ini" << QString::fromLocal8Bit(std::strerror(EISDIR))
        << SaveCause::system(Call::Open, EISDIR);
    // Missing parent folders are an error here, not something the save makes on the way.
    QTest::newRow("missing parent folder")
        << "missing/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOENT))
        << SaveCause::system(Call::Walk, ENOENT);
    QTest::newRow("file as a parent folder")
        << "old.ini/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOTDIR))
        << SaveCause::system(Call::Walk, ENOTDIR);
}

void TestWriterReplace::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);
    QFETCH(SaveCause, cause);

    QVERIFY(writeFile(dir->filePath("old.ini"), "old\n"));
    QVERIFY(QDir(dir->path()).mkdir("settings.ini"));
    // Listed after the setup, so it holds old.ini and the settings.ini folder; the failed saves
    // may add nothing to it.
    const QStringList before = entries(dir->path());

    QString got;
    QVERIFY(!saveTo(dir->filePath(relativePath), "new\n", &got));
    QCOMPARE(got, reason);
    // The same save is made a second time, because saveTo hands back only the text and the cause
    // has to come from writeBytes.
    QCOMPARE(causeText(writeBytes(QFile::encodeName(dir->filePath(relativePath)), "new\n").cause),
             causeText(cause));
    QCOMPARE(entries(dir->path()), before);
    QVERIFY(entries(dir->filePath("settings.ini")).isEmpty());
    QCOMPARE(readAll(dir->filePath("old.ini")), QByteArray("old\n"));
}

// A rename needs write permission on the folder, not on the file it replaces. Without a check of
// the file itself, a save would therefore quietly replace a file its user may not write.
void TestWriterReplace::readOnlyFileRefused()
{
    // The folder lets anyone make files, so only the file's own mode can refuse.
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0777), 0);
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    HelperResult result;
    if (::geteuid() == 0) {
        // Root may write anything: refuse as nobody instead.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        // An exit code of -1 means that the helper could not be run and the case is skipped; 1 is
        // a save that was refused.
        result = writeAsNobody(dir->path(), path);
        if (result.exitCode == -1)
            QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    } else {
        // Being other than root is not proof enough: a process may hold the capability to pass
        // over file modes, so the system is asked directly.
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            QSKIP("this user may write a read-only file");
        const SettingsFileWriter::Result written = writeBytes(QFile::encodeName(path), "new\n");
        // Brought into the helper's form, 0 for saved and 1 for refused, so that the checks below
        // serve both branches.
        result.exitCode = written.ok ? 0 : 1;
        result.reason = written.reason;
        result.cause = causeText(written.cause);
    }
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EACCES)));
    QCOMPARE(result.cause, causeText(SaveCause::system(Call::Open, EACCES)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestWriterReplace::fullDisk_data()
{
    QTest::addColumn<int>("size");
    // Below QFileDevice's buffer the bytes reach the disk only when flushed;
    // above it they are written at once and the write comes back short.
    QTest::newRow("buffered") << 5000;
    QTest::newRow("direct") << 200000;
}

// A limit on file size takes the place of a full disk, so the error is EFBIG and not ENOSPC. Some
// bytes may fit before the limit is met, which is why the listing must show that no part-written
// file remains.
void TestWriterReplace::fullDisk()
{
    QFETCH(int, size);
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));

    // The child may make files of at most 100 bytes.
    const HelperResult result = writeUnderSizeLimit(path, size, 100);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(result.cause, causeText(SaveCause::system(Call::Write, EFBIG)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestWriterReplace::longestNamesSaved_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("inPlace"); // through a second hard link: with a backup
    // Temporary names have the form ".NAME.*.new", six bytes more than the name before the varying
    // middle is counted. With file names of at most 255 bytes, 243 leaves six for the middle and
    // 244 leaves five, while 250 + 6 = 256 is already too long. Such a name must be shortened for
    // the save to work.
    for (const int length : { 243, 244, 250, 255 }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, replaced").arg(length)))
            << length << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, in place").arg(length)))
            << length << true;
    }
}

void TestWriterReplace::longestNamesSaved()
{
    QFETCH(int, length);
    QFETCH(bool, inPlace);
    const QString name(length, QLatin1Char('n'));
    const QString path = dir->filePath(name);
    QVERIFY(writeFile(path, "old\n"));
    QStringList expected = { name };
    // A rename would give the new bytes to one name and leave the other on the old file, so a
    // second hard link makes the writer work in place.
    if (inPlace) {
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(dir->filePath("other")).constData()),
                 0);
        // The listing is compared in order, and "n..." sorts before "other".
        expected.append("other");
    }
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    // Checked so that a row cannot pass by taking the other way.
    QCOMPARE(result.method,
             inPlace ? SettingsFileWriter::Method::InPlace : SettingsFileWriter::Method::Replaced);
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(entries(dir->path()), expected); // no temporary file, no backup left
}

void TestWriterReplace::piecesFromASource_data()
{
    QTest::addColumn<bool>("inPlace"); // through a second hard link
    QTest::addColumn<bool>("sourceFails"); // after handing over its first piece
    for (const bool inPlace : { false, true }) {
        const char *way = inPlace ? "in place" : "replaced";
        QTest::newRow(qPrintable(QStringLiteral("%1, whole").arg(way))) << inPlace << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, source fails").arg(way))) << inPlace << true;
    }
}

// A source's pieces make the file in order; a source that fails half way leaves the old
// file as it was, with no temporary file or backup behind.
void TestWriterReplace::piecesFromASource()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, sourceFails);
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QStringList expected = { "s.cfg" };
    if (inPlace) {
        QCOMPARE(shell(dir->path(), "ln s.cfg other"), QByteArray());
        // Put first because "other" sorts before "s.cfg" in the listing.
        expected.prepend("other");
    }
    // Well past the size at which writes are held in a buffer, so bytes may already be on the disk
    // when the source fails.
    const QByteArray first(300000, 'a');
    const QByteArray second("second piece\n");
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        QFile::encodeName(path),
        [&](const ByteSink &sink) {
            // Returning false tells the writer that the source failed. The && also stops at a sink
            // that refuses a piece, so nothing more is offered after a failed write.
            return sink(first.constData(), first.size()) && !sourceFails
                && sink(second.constData(), second.size());
        },
        std::nullopt, QFile::encodeName(dir->filePath("state")));
    QCOMPARE(result.ok, !sourceFails);
    // The method is reported for a failed save as well.
    QCOMPARE(result.method,
             inPlace ? SettingsFileWriter::Method::InPlace : SettingsFileWriter::Method::Replaced);
    QCOMPARE(readAll(path), sourceFails ? QByteArray("old\n") : first + second);
    if (sourceFails)
        QCOMPARE(result.cause, SaveCause(Kind::Unmade));
    else // the record of what was written is read back from the file: it matches
        QCOMPARE(changeNow(result.written, QFile::encodeName(path)), FileSnapshot::Change::None);
    QCOMPARE(entries(dir->path()), expected);
}

void TestWriterReplace::faultsAtTheRename_data()
{
    QTest::addColumn<QByteArray>("fault");
    // False where the fault itself puts a file under the name: with an old file there, the save
    // would be a replacement and not a first creation.
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
    // In the folder sync row the new bytes, "nnnn", are expected although the save reports
    // failure: the rename has already happened by then.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<SaveCause>("cause");
    // A new file takes the name only while nothing else has it.
    QTest::newRow("a file made in the moment before a new one's rename")
        << QByteArray("PREFPAD_FAULT_CREATE_BEFORE_RENAME") << false
        << "another program made it while it was saved" << QByteArray("theirs\n")
        << SaveCause(Kind::MadeMeanwhile);
    // Success is said only once the folder holds the new name for good.
    QTest::newRow("the folder's sync fails after the rename")
        << QByteArray("PREFPAD_FAULT_FOLDER_FSYNC") << true << "the system could not make sure"
        << QByteArray("nnnn") << SaveCause(Kind::NotLasting, Call::Sync, EIO);
}

void TestWriterReplace::faultsAtTheRename()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, exists);
    QFETCH(QString, reason);
    QFETCH(QByteArray, contents);
    QFETCH(SaveCause, cause);
    const QString path = dir->filePath("s.cfg");
    if (exists)
        QVERIFY(writeFile(path, "old\n"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the helper's environment alone, so the test process keeps its normal system calls.
    // The second variable picks the fault.
    environment.insert("LD_PRELOAD", PREFPAD_WRITE_FAULTS);
    environment.insert(QString::fromLatin1(fault), "1");
    process.setProcessEnvironment(environment);
    const HelperResult result = runHelper(process, QCoreApplication::applicationFilePath(),
                                          { helperOption, path, QStringLiteral("4") });
    // The library announces its fault on stderr. Without that line no fault took place, and the
    // exit code would say nothing about this case, so this comes before the other checks.
    if (!process.readAllStandardError().contains("fault: "))
        QSKIP("the fault library could not be preloaded here");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(result.cause, causeText(cause));
    QCOMPARE(readAll(path), contents);
    QCOMPARE(entries(dir->path()), QStringList { "s.cfg" }); // no temporary file left
}

// The byte 0xff occurs nowhere in valid UTF-8, so the name survives only if it is passed on as raw
// bytes. The first round creates the file and the second replaces it.
void TestWriterReplace::pathNotUtf8()
{
    // The path's bytes as they are: Qt's UTF-8 names could not reach this file.
    const QByteArray path = QFile::encodeName(dir->path()) + "/caf\xe9\xff.cfg";
    for (const QByteArray &bytes : { QByteArray("first\n"), QByteArray("second\n") }) {
        const SettingsFileWriter::Result result = writeBytes(path, bytes);
        QVERIFY2(result.ok, qPrintable(result.reason));
        // Read through the shell, since a QString path cannot carry these bytes. The octal 351 and
        // 377 are 0xe9 and 0xff.
        QCOMPARE(shell(dir->path(), "cat \"$(printf 'caf\\351\\377.cfg')\""), bytes);
    }
    // Removed here by its bytes, because Qt's own folder removal works with decoded names.
    QCOMPARE(::unlink(path.constData()), 0);
}

// Signals a process can catch, and so clean up after; SIGKILL cannot be caught, and
// staleTemporaries covers what it leaves.
void TestWriterReplace::killedReplaceLeavesNoTemporary_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestWriterReplace::killedReplaceLeavesNoTemporary()
{
    QFETCH(int, signal);
    // Ended by the signal while the temporary file is being written: that file goes with it.
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    // Large enough to keep the helper writing while the test looks for the temporary file and
    // sends the signal.
    const int size = 256 * 1024 * 1024;
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 { helperOption, path, QString::number(size) });
    QVERIFY(writer.waitForStarted());
    // The name starts with a dot, hence the Hidden filter. A size above zero shows that the
    // writing has begun; the QFileInfo is made anew on each call, so the size is not a remembered
    // one.
    auto temporaryGrows = [&] {
        const QStringList found
            = QDir(dir->path()).entryList({ ".s.cfg.*.new" }, QDir::Files | QDir::Hidden);
        return !found.isEmpty() && QFileInfo(dir->filePath(found.first())).size() > 0;
    };
    QDeadlineTimer deadline(60000);
    while (!temporaryGrows() && writer.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    }
    // Asked again because the loop may also have ended by its deadline, with no temporary file
    // seen.
    QVERIFY(temporaryGrows());
    QCOMPARE(::kill(pid_t(writer.processId()), signal), 0);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit); // ended by the signal, as it would be
    // After a crash exit on Unix, QProcess gives the signal's number as the exit code, such as 15
    // for SIGTERM. A helper that cleaned up and then exited normally would fail here.
    QCOMPARE(writer.exitCode(), signal);
    QCOMPARE(entries(dir->path()), QStringList { "s.cfg" });
    QCOMPARE(readAll(path), QByteArray("old\n"));
}

void TestWriterReplace::staleTemporaries_data()
{
    QTest::addColumn<bool>("held"); // else left by a save that was killed outright
    QTest::newRow("left by a killed save") << false;
    QTest::newRow("held by a save under way") << true;
}

// What a save killed outright left beside the file goes at the next save; what a running
// save holds stays.
void TestWriterReplace::staleTemporaries()
{
    QFETCH(bool, held);
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 { helperOption, path, QString::number(256 * 1024 * 1024) });
    QVERIFY(writer.waitForStarted());
    // Gives the temporary file's name once it holds bytes, and an empty string until then.
    auto temporary = [&] {
        const QStringList found
            = QDir(dir->path()).entryList({ ".s.cfg.*.new" }, QDir::Files | QDir::Hidden);
        return found.isEmpty() || QFileInfo(dir->filePath(found.first())).size() == 0
            ? QString()
            : found.first();
    };
    QDeadlineTimer deadline(60000);
    while (temporary().isEmpty() && writer.state() != QProcess::NotRunning
           && !deadline.hasExpired()) { }
    // Kept for the end, where the held row must find this very name still in the folder.
    const QString left = temporary();
    QVERIFY(!left.isEmpty());
    if (held) { // stopped, not killed: it still holds its temporary file
        QCOMPARE(::kill(pid_t(writer.processId()), SIGSTOP), 0);
    } else {
        // QProcess::kill sends SIGKILL, which gives the helper no chance to clean up. The wait
        // ensures it is gone, and holds nothing any more, before the next save looks at the file.
        writer.kill();
        QVERIFY(writer.waitForFinished());
    }
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    // Listed before the stopped helper is ended, so that it shows the work of this save alone. The
    // checks come after that, since a failed one returns at once and would pass over the ending.
    const QStringList after = entries(dir->path());
    if (held) {
        ::kill(pid_t(writer.processId()), SIGKILL);
        ::kill(pid_t(writer.processId()), SIGCONT);
        QVERIFY(writer.waitForFinished());
    }
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    // The temporary file's name comes first because a dot sorts before "s".
    QCOMPARE(after, (held ? QStringList { left, "s.cfg" } : QStringList { "s.cfg" }));
}

// Helper runs enter here too, as the tests start this same program with helperOption, a path and a
// size; the arguments must reach writerSuiteMain unchanged.
int main(int argc, char **argv)
{
    return writerSuiteMain<TestWriterReplace>(argc, argv);
}

#include "tst_writerreplace.moc"
