/*
 * Checks SettingsFileWriter::write() on real files: new and replaced contents, modes and owners,
 * symbolic links, bad paths, missing rights and a limit on file size. QtTest calls init() before
 * each test, and before each data row, so no case sees the files of another. The tests write
 * through saveTo() and then look at the bytes, the mode or the folder's listing. Cases that need
 * another user or a process limit start this same binary again: main() hands such a call to
 * writeHelper(), and runHelper() turns its exit code and output into a HelperResult.
 */
#include "settingsfilewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both the callers that start the helper and main() use this constant, so the two sides cannot
// drift apart.
const char helperOption[] = "--write-helper";

// The writer by a path in the system's own encoding; reason gets the failure's words.
bool saveTo(const QString &path, const QByteArray &bytes, QString *reason)
{
    const SettingsFileWriter::Result result
        = SettingsFileWriter::write(QFile::encodeName(path), bytes);
    *reason = result.reason;
    return result.ok;
}

// Run as "<test> --write-helper <path> <size>": writes size bytes and prints the reason.
int writeHelper(const char *path, const char *size)
{
    QString reason;
    // toInt() gives 0 for text that is not a number, so a bad size writes an empty file instead of
    // failing.
    const bool ok
        = saveTo(QFile::decodeName(path), QByteArray(QByteArray(size).toInt(), 'n'), &reason);
    // Standard output carries the reason alone, since runHelper() takes everything printed there
    // as the reason. It is encoded as local 8-bit here and decoded the same way there.
    std::printf("%s", qPrintable(reason));
    return ok ? 0 : 1;
}

// A file that cannot be opened gives the marker text instead of an empty array, so a missing file
// does not pass for an empty one when a test expects no bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Sets up a file without the writer under test. The file is closed on return, so its bytes are out
// of QFile's buffer before the writer runs.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and System are needed to see leftovers: dot files, and links whose target is missing, are
// left out of the list otherwise. Sorting by name lets two listings be compared directly.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// lstat() does not follow a link, so a link reports its own type here. The result holds the type
// bits as well as the permissions, hence the "& 07777" in the callers; 0 means the call failed, as
// an existing file has type bits set.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

struct HelperResult
{
    // Stays -1 until a process has ended normally, which keeps "could not run" apart from the
    // helper's own 0 and 1.
    int exitCode = -1;
    QString reason;
};

HelperResult runHelper(QProcess &process, const QString &program, QStringList arguments)
{
    process.start(program, arguments);
    HelperResult result;
    // waitForFinished() is false both when the program did not start and when a minute has passed;
    // a crash is caught by exitStatus(). In each case the reason stays empty.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.reason = QString::fromLocal8Bit(process.readAllStandardOutput());
    return result;
}

// Writes four bytes to path as the unprivileged user 65534, through a copy of
// this binary in dir (which must let that user in); exitCode -1 if that cannot be done.
HelperResult writeAsNobody(const QString &dir, const QString &path)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString helper = dir + "/helper";
    if (setpriv.isEmpty() || !QFile::copy(QCoreApplication::applicationFilePath(), helper))
        return {};
    // Backups of a write in place go to a state folder that user owns.
    QTemporaryDir state;
    // QTemporaryDir lets in just the user that made it, so without the change of owner the helper
    // could not use the folder. Changing the owner takes root.
    if (!state.isValid() || ::chown(QFile::encodeName(state.path()).constData(), 65534, 65534) != 0)
        return {};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", state.path());
    process.setProcessEnvironment(environment);
    HelperResult result = runHelper(
        process, setpriv,
        { "--reuid=65534", "--regid=65534", "--clear-groups", helper, helperOption, path, "4" });
    // The copy lies in the folder under test, and the callers expect settings.ini to be its sole
    // entry afterwards.
    QFile::remove(helper);
    if (result.exitCode >= 126) // setpriv could not run the helper
        result.exitCode = -1;
    return result;
}

} // namespace

class TestSettingsFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesNewAndReplacesOld();
    void keepsMode();
    void writesThroughSymbolicLink_data();
    void writesThroughSymbolicLink();
    void emptyPathRefused();
    void failures_data();
    void failures();
    void readOnlyFileRefused();
    void fileInLockedFolderWrittenInPlace();
    void fullDisk_data();
    void fullDisk();

private:
    // Assigning a new folder in init() destroys the previous QTemporaryDir, which removes that
    // folder and its files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettingsFileWriter::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSettingsFileWriter::writesNewAndReplacesOld()
{
    const QString path = dir->filePath("settings.ini");
    QString reason;
    QVERIFY(saveTo(path, "first\n", &reason));
    QCOMPARE(readAll(path), QByteArray("first\n"));
    QVERIFY(saveTo(path, "second\n", &reason));
    QCOMPARE(readAll(path), QByteArray("second\n"));
    // No bytes is a valid content: the file must end up empty, neither refused nor removed.
    QVERIFY(saveTo(path, QByteArray(), &reason));
    QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestSettingsFileWriter::keepsMode()
{
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    // 0604 is an unusual mode on purpose of the check: with a umask of 022 a newly made file would
    // get 0644, so a replacement that did not copy the mode would show.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    QString reason;
    QVERIFY(saveTo(path, "new\n", &reason));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(modeOf(path) & 07777, mode_t(0604));

    if (::geteuid() == 0) { // root replaces another user's file: the owner stays
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QVERIFY(saveTo(path, "newer\n", &reason));
        // Here stat() is called directly because modeOf() gives no owner or group.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(modeOf(path) & 07777, mode_t(0604));
    }
}

void TestSettingsFileWriter::writesThroughSymbolicLink_data()
{
    QTest::addColumn<QString>("linkTarget"); // as stored in the link; "<dir>" is the folder
    QTest::addColumn<QString>("targetPath"); // the file that must receive the bytes
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("absolute") << "<dir>/sub/real.ini"
                              << "sub/real.ini" << true;
    QTest::newRow("relative") << "sub/real.ini"
                              << "sub/real.ini" << true;
    QTest::newRow("dangling") << "sub/missing.ini"
                              << "sub/missing.ini" << false;
    // Two links in a row: settings.ini leads to link2, made by the test itself, and link2 leads to
    // sub/real.ini.
    QTest::newRow("chain") << "link2"
                           << "sub/real.ini" << true;
}

void TestSettingsFileWriter::writesThroughSymbolicLink()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, targetPath);
    QFETCH(bool, targetExists);

    QVERIFY(QDir(dir->path()).mkdir("sub"));
    const QString real = dir->filePath("sub/real.ini");
    QVERIFY(writeFile(real, "old\n"));
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    // The target is stored as given and resolved from the link's own folder, so it means
    // sub/real.ini under dir, whatever the working directory is.
    QVERIFY(QFile::link("sub/real.ini", dir->filePath("link2")));
    const QString link = dir->filePath("settings.ini");
    // Rows without "<dir>" pass through unchanged. The encoded bytes are kept, as they are
    // compared with the link's content after the write.
    const QByteArray stored = QFile::encodeName(linkTarget.replace("<dir>", dir->path()));
    QCOMPARE(::symlink(stored.constData(), QFile::encodeName(link).constData()), 0);

    QString reason;
    QVERIFY2(saveTo(link, "new\n", &reason), qPrintable(reason));
    // The write must land in the target; a writer that renamed a new file over the link would
    // leave a regular file here.
    QVERIFY(S_ISLNK(modeOf(link)));
    char buffer[4096];
    // readlink() adds no terminating zero, so its return value is the length. A failure gives -1,
    // which is clamped to 0 and then fails the comparison as an empty array.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), stored);
    QCOMPARE(readAll(dir->filePath(targetPath)), QByteArray("new\n"));
    // A dangling link's target is created by the write, so it has no earlier mode to keep.
    if (targetExists)
        QCOMPARE(modeOf(dir->filePath(targetPath)) & 07777, mode_t(0640));
    // Holds in every row: in the dangling one both still read "old\n", in the others both read
    // "new\n". It would fail if link2 had been replaced by a file of its own.
    QCOMPARE(readAll(dir->filePath("link2")), readAll(real));
}

void TestSettingsFileWriter::emptyPathRefused()
{
    QString reason;
    QVERIFY(!saveTo(QString(), "x", &reason));
    QCOMPARE(reason, QStringLiteral("no settings file was given"));
}

void TestSettingsFileWriter::failures_data()
{
    // The paths rely on what failures() sets up: settings.ini is a folder, old.ini is a regular
    // file, and "missing" does not exist.
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");

    QTest::newRow("directory in the file's place")
        << "settings.ini" << QString::fromLocal8Bit(std::strerror(EISDIR));
    QTest::newRow("missing parent folder")
        << "missing/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("file as a parent folder")
        << "old.ini/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

void TestSettingsFileWriter::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);

    QVERIFY(writeFile(dir->filePath("old.ini"), "old\n"));
    QVERIFY(QDir(dir->path()).mkdir("settings.ini"));
    // Taken before the write, so the later comparison catches a leftover temporary file as well as
    // a parent folder made on the way.
    const QStringList before = entries(dir->path());

    QString got;
    QVERIFY(!saveTo(dir->filePath(relativePath), "new\n", &got));
    QCOMPARE(got, reason);
    QCOMPARE(entries(dir->path()), before);
    QVERIFY(entries(dir->filePath("settings.ini")).isEmpty());
    QCOMPARE(readAll(dir->filePath("old.ini")), QByteArray("old\n"));
}

void TestSettingsFileWriter::readOnlyFileRefused()
{
    // The folder lets anyone make files, so only the file's own mode can refuse.
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0777), 0);
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    // Renaming a new file over this one needs rights on the folder alone, so a writer that did not
    // look at the file's mode would succeed here.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    HelperResult result;
    if (::geteuid() == 0) {
        // Root may write anything: refuse as nobody instead.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        result = writeAsNobody(dir->path(), path);
        if (result.exitCode == -1)
            QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    } else {
        // Some users other than root can hold rights that override the mode bits; the refusal
        // cannot be provoked then.
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            QSKIP("this user may write a read-only file");
        QString reason;
        // Uses the helper's exit codes, 0 for written and 1 for refused, so the checks below serve
        // both branches.
        result.exitCode = saveTo(path, "new\n", &reason) ? 0 : 1;
        result.reason = reason;
    }
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EACCES)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestSettingsFileWriter::fileInLockedFolderWrittenInPlace()
{
    // The folder refuses a temporary file, but the file itself may be written.
    if (::geteuid() != 0)
        QSKIP("needs root to hand the file to another user");
    // The folder belongs to root, so 0755 lets user 65534 enter it but not create or rename files
    // in it. Root can still put the helper's copy there.
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const HelperResult result = writeAsNobody(dir->path(), path);
    if (result.exitCode == -1)
        QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    // Compared before the exit code, so a failed write shows its reason in the test log.
    QCOMPARE(result.reason, QString());
    QCOMPARE(result.exitCode, 0);
    // Four times 'n', from the size "4" that writeAsNobody() passes to writeHelper().
    QCOMPARE(readAll(path), QByteArray("nnnn"));
    QCOMPARE(modeOf(path) & 07777, mode_t(0640));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestSettingsFileWriter::fullDisk_data()
{
    QTest::addColumn<int>("size");
    // Below QFileDevice's buffer the bytes reach the disk only when flushed;
    // above it they are written at once and the write comes back short.
    QTest::newRow("buffered") << 5000;
    QTest::newRow("direct") << 200000;
}

void TestSettingsFileWriter::fullDisk()
{
    QFETCH(int, size);
    const QString path = dir->filePath("settings.ini");
    // These four bytes fit under the limit of 100 and must survive, since the new content fails
    // part of the way through.
    QVERIFY(writeFile(path, "old\n"));

    // The child may make files of at most 100 bytes and gets EFBIG, not a signal, beyond.
    QProcess process;
    process.setChildProcessModifier([] {
        // Runs in the child before the program is started; an ignored signal and a resource limit
        // both carry over to that program. With the default action, SIGXFSZ would end the helper,
        // and runHelper() would report -1 instead of 1.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 100, 100 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const HelperResult result = runHelper(process, QCoreApplication::applicationFilePath(),
                                          { helperOption, path, QString::number(size) });
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

int main(int argc, char **argv)
{
    // Four arguments are the program, the option, the path and the size. This must come before
    // QTest::qExec(), which reads the command line as its own options and test names.
    if (argc == 4 && std::strcmp(argv[1], helperOption) == 0)
        return writeHelper(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestSettingsFileWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfilewriter.moc"
