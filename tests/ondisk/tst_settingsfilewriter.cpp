#include "settingsfilereader.h"
#include "settingsfilewriter.h"
#include "testcalls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char helperOption[] = "--write-helper";

// The writer by a path in the system's own encoding; reason gets the failure's words.
bool saveTo(const QString &path, const QByteArray &bytes, QString *reason)
{
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), bytes);
    *reason = result.reason;
    return result.ok;
}

// A cause as one line: kind, call and errno, for a helper to print and a test to compare.
QString causeText(const SaveCause &cause)
{
    return QStringLiteral("%1 %2 %3").arg(int(cause.kind)).arg(int(cause.call)).arg(cause.error);
}

using Kind = SaveCause::Kind;
using Call = SaveCause::Call;

const char *holdsName(SettingsFileWriter::Holds holds)
{
    switch (holds) {
    case SettingsFileWriter::Holds::Old:
        return "old";
    case SettingsFileWriter::Holds::New:
        return "new";
    case SettingsFileWriter::Holds::Mix:
        break;
    }
    return "mix";
}

// Run as "<test> --write-helper <path> <size> [<state folder>]": writes size bytes and prints
// the reason, then on lines of their own why the file was written in place (if it was), what
// the file holds after a failure, where its backup is kept and where the path now leads.
// The bytes after the first are made while the file is written, as the encoder makes them.
// With PREFPAD_HELPER_EXPECT set, it reads the file first and expects what it read.
int writeHelper(int argc, char **argv)
{
    SettingsFileWriter::removeTemporaryOnSignals();
    const QByteArray path = argv[2];
    const qsizetype size = QByteArray(argv[3]).toLongLong();
    std::optional<FileSnapshot> expected;
    if (qEnvironmentVariableIsSet("PREFPAD_HELPER_EXPECT"))
        expected = SettingsFileReader::read(path, qint64(1) << 40).file;
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        path,
        [size](const ByteSink &sink) {
            if (size == 0)
                return true;
            const QByteArray rest(size - 1, 'n');
            return sink("n", 1) && sink(rest.constData(), rest.size());
        },
        expected, argc > 4 ? QByteArray(argv[4]) : QByteArray());
    std::printf("%s\n%s\n%s\n%s\n%s\n%s\n%s\n", qPrintable(result.reason),
                result.method == SettingsFileWriter::Method::InPlace
                    ? qPrintable(result.inPlaceBecause)
                    : "",
                holdsName(result.holds), result.backupPath.constData(), result.leadsTo.constData(),
                qPrintable(causeText(result.cause)), qPrintable(result.stateFoldersPassedOver));
    return result.ok ? 0 : 1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

struct HelperResult
{
    int exitCode = -1;
    QString reason;
    QString inPlaceBecause;
    QString holds;
    QString backupPath;
    QString leadsTo;
    QString cause; // as causeText gives it
    QString passedOver; // state folders passed over
};

HelperResult runHelper(QProcess &process, const QString &program, QStringList arguments)
{
    process.start(program, arguments);
    HelperResult result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    result.reason = lines.value(0);
    result.inPlaceBecause = lines.value(1);
    result.holds = lines.value(2);
    result.backupPath = lines.value(3);
    result.leadsTo = lines.value(4);
    result.cause = lines.value(5);
    result.passedOver = lines.value(6);
    return result;
}

// Writes size bytes to path as the unprivileged user 65534, through a copy of
// this binary in dir (which must let that user in); exitCode -1 if that cannot be done.
HelperResult writeAsNobody(const QString &dir, const QString &path, const QString &size = "4",
                           const QString &stateHome = QString(), const QString &home = QString())
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString helper = dir + "/helper";
    if (setpriv.isEmpty() || !QFile::copy(QCoreApplication::applicationFilePath(), helper))
        return {};
    // Backups of a write in place go to a state folder that user owns.
    QTemporaryDir state;
    if (!state.isValid() || ::chown(QFile::encodeName(state.path()).constData(), 65534, 65534) != 0)
        return {};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", stateHome.isEmpty() ? state.path() : stateHome);
    if (!home.isEmpty())
        environment.insert("HOME", home);
    process.setProcessEnvironment(environment);
    HelperResult result = runHelper(
        process, setpriv,
        { "--reuid=65534", "--regid=65534", "--clear-groups", helper, helperOption, path, size });
    QFile::remove(helper);
    if (result.exitCode >= 126) // setpriv could not run the helper
        result.exitCode = -1;
    return result;
}

// The helper writes size bytes to path in a child that may make files of at most limit
// bytes and gets EFBIG, not a signal, beyond.
HelperResult writeUnderSizeLimit(const QString &path, int size, rlim_t limit)
{
    QProcess process;
    process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bytes { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &bytes);
    });
    return runHelper(process, QCoreApplication::applicationFilePath(),
                     { helperOption, path, QString::number(size) });
}

// The helper writes size bytes to path with the fault library preloaded and environment set
// (NAME=VALUE each); exitCode -1 when the library could not be preloaded or did not strike.
HelperResult writeWithFaults(const QStringList &environment, const QString &path,
                             const QString &size, const QString &stateDir = QString())
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("LD_PRELOAD", PREFPAD_WRITE_FAULTS);
    for (const QString &setting : environment)
        variables.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(variables);
    QStringList arguments = { helperOption, path, size };
    if (!stateDir.isEmpty())
        arguments << stateDir;
    HelperResult result = runHelper(process, QCoreApplication::applicationFilePath(), arguments);
    if (!process.readAllStandardError().contains("fault: "))
        result.exitCode = -1;
    return result;
}

// Settings lines to at least size bytes.
QByteArray settingsOfSize(int size)
{
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text += "S.line" + QByteArray::number(line) + "=old value\n";
    return text;
}

// Runs a shell command in dir; its output, or "<failed>".
QByteArray shell(const QString &dir, const QString &command)
{
    QProcess sh;
    sh.setWorkingDirectory(dir);
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-ec"), command });
    if (!sh.waitForFinished(60000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0)
        return "<failed: " + sh.readAllStandardError() + ">";
    return sh.readAllStandardOutput();
}

// Everything of the file but its bytes: mode, owner, group, links, ACL and extended attributes.
const char describe[] = "stat -c '%a %u %g %h %i' s.cfg; getfacl -cp s.cfg; getfattr -hd -m- s.cfg";

// A tmpfs of the given size at a new folder in dir, or an empty path when mounting is not allowed.
QString mountTmpfs(const QString &dir, int kilobytes)
{
    const QString point = dir + "/small";
    if (!QDir().mkdir(point)
        || !shell(
                dir,
                QStringLiteral("mount -t tmpfs -o size=%1k tmpfs small 2>/dev/null").arg(kilobytes))
                .isEmpty())
        return QString();
    return point;
}

// A fresh ext4 of the given size, loop-mounted at a new folder in dir, or an empty path when
// that is not allowed. ext4 keeps what a failed fallocate reserved; tmpfs gives it back.
QString mountExt4(const QString &dir, int kilobytes)
{
    const QString point = dir + "/small";
    if (!QDir().mkdir(point)
        || !shell(dir,
                  QStringLiteral("truncate -s %1k disk.img && mkfs.ext4 -q -F -m 0 -O ^has_journal "
                                 "disk.img >/dev/null 2>&1 && mount -o loop disk.img small "
                                 "2>/dev/null && rm disk.img")
                      .arg(kilobytes))
                .isEmpty())
        return QString();
    return point;
}

// Fills the disk under folder until no block is left, then frees about kilobytes of it.
bool fillLeaving(const QString &folder, int kilobytes)
{
    const int fd = ::open(QFile::encodeName(folder + "/fill").constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
    struct stat st;
    const bool ok = errno == ENOSPC && ::fstat(fd, &st) == 0
        && ::ftruncate(fd, qMax<off_t>(0, st.st_size - off_t(kilobytes) * 1024)) == 0
        && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

Q_DECLARE_METATYPE(FileSnapshot::Change)
Q_DECLARE_METATYPE(SaveCause)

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
    void writtenInPlaceAsAnotherUser_data();
    void writtenInPlaceAsAnotherUser();
    void fullDisk_data();
    void fullDisk();
    void metadataKept_data();
    void metadataKept();
    void bindMountWrittenInPlace();
    void appendOnlyFolderWrittenInPlace();
    void longestNamesSaved_data();
    void longestNamesSaved();
    void piecesFromASource_data();
    void piecesFromASource();
    void backupBelongsToTheFilesOwner();
    void saveInPlaceWaitsForALease();
    void writeOnlyFileWithoutReservation();
    void faultsAtTheRename_data();
    void faultsAtTheRename();
    void fullDiskInPlace_data();
    void fullDiskInPlace();
    void lockedFolderOnFullDisk();
    void plantedLink_data();
    void plantedLink();
    void checkedWhereItActs_data();
    void checkedWhereItActs();
    void pathNotUtf8();
    void killedReplaceLeavesNoTemporary_data();
    void killedReplaceLeavesNoTemporary();
    void stateFolder_data();
    void stateFolder();
    void killedInPlaceLeavesTheOldBytes_data();
    void killedInPlaceLeavesTheOldBytes();
    void faultsWhileWriting_data();
    void faultsWhileWriting();
    void pathChangesWhileSaving_data();
    void pathChangesWhileSaving();
    void kernelLinks_data();
    void kernelLinks();
    void pathPastPathMax();
    void staleTemporaries_data();
    void staleTemporaries();
    void overlayCopyUp();
    void deletedFileMadeAnew_data();
    void deletedFileMadeAnew();
    void backupGetsTheFilesAccess();
    void stateFolderJudged_data();
    void stateFolderJudged();
    void cleanup();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettingsFileWriter::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSettingsFileWriter::cleanup()
{
    // Whatever a test mounted goes before its folder does.
    shell(dir->path(),
          "! mountpoint -q small || umount small; ! mountpoint -q s.cfg || umount s.cfg");
}

void TestSettingsFileWriter::writesNewAndReplacesOld()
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

void TestSettingsFileWriter::keepsMode()
{
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    QString reason;
    QVERIFY(saveTo(path, "new\n", &reason));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(modeOf(path) & 07777, mode_t(0604));

    if (::geteuid() == 0) { // root replaces another user's file: the owner stays
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QVERIFY(saveTo(path, "newer\n", &reason));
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
    QVERIFY(QFile::link("sub/real.ini", dir->filePath("link2")));
    const QString link = dir->filePath("settings.ini");
    const QByteArray stored = QFile::encodeName(linkTarget.replace("<dir>", dir->path()));
    QCOMPARE(::symlink(stored.constData(), QFile::encodeName(link).constData()), 0);

    QString reason;
    QVERIFY2(saveTo(link, "new\n", &reason), qPrintable(reason));
    QVERIFY(S_ISLNK(modeOf(link)));
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), stored);
    QCOMPARE(readAll(dir->filePath(targetPath)), QByteArray("new\n"));
    if (targetExists)
        QCOMPARE(modeOf(dir->filePath(targetPath)) & 07777, mode_t(0640));
    QCOMPARE(readAll(dir->filePath("link2")), readAll(real));
}

void TestSettingsFileWriter::emptyPathRefused()
{
    QString reason;
    QVERIFY(!saveTo(QString(), "x", &reason));
    QCOMPARE(reason, QStringLiteral("no settings file was given"));
    QCOMPARE(causeText(writeBytes(QByteArray(), "x").cause), causeText(Kind::NoPath));
}

void TestSettingsFileWriter::failures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<SaveCause>("cause");

    QTest::newRow("directory in the file's place")
        << "settings.ini" << QString::fromLocal8Bit(std::strerror(EISDIR))
        << SaveCause::system(Call::Open, EISDIR);
    QTest::newRow("missing parent folder")
        << "missing/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOENT))
        << SaveCause::system(Call::Walk, ENOENT);
    QTest::newRow("file as a parent folder")
        << "old.ini/settings.ini" << QString::fromLocal8Bit(std::strerror(ENOTDIR))
        << SaveCause::system(Call::Walk, ENOTDIR);
}

void TestSettingsFileWriter::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);
    QFETCH(SaveCause, cause);

    QVERIFY(writeFile(dir->filePath("old.ini"), "old\n"));
    QVERIFY(QDir(dir->path()).mkdir("settings.ini"));
    const QStringList before = entries(dir->path());

    QString got;
    QVERIFY(!saveTo(dir->filePath(relativePath), "new\n", &got));
    QCOMPARE(got, reason);
    QCOMPARE(causeText(writeBytes(QFile::encodeName(dir->filePath(relativePath)), "new\n").cause),
             causeText(cause));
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
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    HelperResult result;
    if (::geteuid() == 0) {
        // Root may write anything: refuse as nobody instead.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        result = writeAsNobody(dir->path(), path);
        if (result.exitCode == -1)
            QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    } else {
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            QSKIP("this user may write a read-only file");
        const SettingsFileWriter::Result written = writeBytes(QFile::encodeName(path), "new\n");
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

void TestSettingsFileWriter::writtenInPlaceAsAnotherUser_data()
{
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<uid_t>("fileOwner");
    QTest::addColumn<gid_t>("fileGroup");
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<QString>("because");

    // The folder refuses a temporary file, but the file itself may be written.
    QTest::newRow("folder locked") << uid_t(0) << uid_t(65534) << gid_t(65534) << mode_t(0640)
                                   << "the folder refuses new files";
    // The user's own folder, a file of root's that the user's group may write:
    // a replace would hand it to the user.
    QTest::newRow("root's file in the user's folder")
        << uid_t(65534) << uid_t(0) << gid_t(65534) << mode_t(0664)
        << "its owner or group could not be kept";
}

void TestSettingsFileWriter::writtenInPlaceAsAnotherUser()
{
    QFETCH(uid_t, folderOwner);
    QFETCH(uid_t, fileOwner);
    QFETCH(gid_t, fileGroup);
    QFETCH(mode_t, mode);
    QFETCH(QString, because);
    if (::geteuid() != 0)
        QSKIP("needs root to hand the file to another user");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    QCOMPARE(::chown(QFile::encodeName(dir->path()).constData(), folderOwner, folderOwner), 0);
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), fileOwner, fileGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);

    const HelperResult result = writeAsNobody(dir->path(), path);
    if (result.exitCode == -1)
        QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    QCOMPARE(result.reason, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.inPlaceBecause, because);
    QCOMPARE(readAll(path), QByteArray("nnnn"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, fileOwner);
    QCOMPARE(st.st_gid, fileGroup);
    QCOMPARE(modeOf(path) & 07777, mode);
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
    QVERIFY(writeFile(path, "old\n"));

    // The child may make files of at most 100 bytes.
    const HelperResult result = writeUnderSizeLimit(path, size, 100);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(result.cause, causeText(SaveCause::system(Call::Write, EFBIG)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
    QCOMPARE(entries(dir->path()), QStringList { "settings.ini" });
}

void TestSettingsFileWriter::metadataKept_data()
{
    QTest::addColumn<QString>("setup"); // shell command in the folder, after s.cfg is made
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("because");

    QTest::newRow("set-user-ID 4755") << "chmod 4755 s.cfg" << false << QString();
    QTest::newRow("set-group-ID 2644") << "chmod 2644 s.cfg" << false << QString();
    QTest::newRow("sticky 1644") << "chmod 1644 s.cfg" << false << QString();
    QTest::newRow("no permissions 0000") << "chmod 0000 s.cfg" << false << QString();
    QTest::newRow("another user's, set-user-ID")
        << "chown 65534:65534 s.cfg; chmod 4750 s.cfg" << false << QString();
    QTest::newRow("ACL") << "setfacl -m u:65534:rw,g:65534:r s.cfg" << false << QString();
    QTest::newRow("extended attributes")
        << "setfattr -n user.origin -v handset s.cfg; setfattr -n user.empty s.cfg" << false
        << QString();
    QTest::newRow("folder's default ACL not taken on")
        << "setfacl -d -m u:65534:rwx ." << false << QString();
    QTest::newRow("second hard link") << "ln s.cfg other" << true << "it has other hard links";
    // The kernel drops capabilities, and for other writers the set-ID bits, on a write: a
    // write in place puts back what a replace keeps.
    QTest::newRow("file capabilities") << "setcap cap_net_raw+ep s.cfg" << false << QString();
    QTest::newRow("file capabilities, in place")
        << "setcap cap_net_raw+ep s.cfg; ln s.cfg other" << true << "it has other hard links";
    QTest::newRow("another user's, set-user-ID, in place")
        << "chown 65534:65534 s.cfg; chmod 6750 s.cfg; ln s.cfg other" << true
        << "it has other hard links";
}

void TestSettingsFileWriter::metadataKept()
{
    QFETCH(QString, setup);
    QFETCH(bool, inPlace);
    QFETCH(QString, because);
    if (::geteuid() != 0)
        QSKIP("needs root to give files to other users");
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(shell(dir->path(), setup), QByteArray());
    const QByteArray before = shell(dir->path(), describe);
    QVERIFY2(!before.startsWith("<failed"), before.constData());

    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new text\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(result.method,
             inPlace ? SettingsFileWriter::Method::InPlace : SettingsFileWriter::Method::Replaced);
    QCOMPARE(result.inPlaceBecause, because);
    QCOMPARE(readAll(path), QByteArray("new text\n"));
    const QByteArray after = shell(dir->path(), describe);
    if (inPlace) {
        QCOMPARE(after, before);
        QCOMPARE(readAll(dir->filePath("other")), QByteArray("new text\n"));
    } else { // a new inode, all else the same
        QCOMPARE(after.mid(after.indexOf('\n')), before.mid(before.indexOf('\n')));
        QCOMPARE(after.left(after.lastIndexOf(' ', after.indexOf('\n'))),
                 before.left(before.lastIndexOf(' ', before.indexOf('\n'))));
    }
    QCOMPARE(changeNow(result.written, QFile::encodeName(path)), FileSnapshot::Change::None);
    QStringList expected = { "s.cfg" };
    if (inPlace)
        expected.prepend("other");
    QCOMPARE(entries(dir->path()), expected); // no temporary file, no backup left
}

void TestSettingsFileWriter::appendOnlyFolderWrittenInPlace()
{
    // chattr +a needs a file system that keeps the flag, such as ext4.
    const QString disk = mountExt4(dir->path(), 4096);
    if (disk.isEmpty())
        QSKIP("loop-mounting an ext4 is not allowed here");
    const QString folder = disk + "/conf";
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/s.cfg";
    QVERIFY(writeFile(path, "old\n"));
    if (!shell(disk, "chattr +a conf 2>/dev/null").isEmpty())
        QSKIP("chattr +a is not allowed here");
    const QString state = disk + "/state";
    const SettingsFileWriter::Result result
        = writeBytes(QFile::encodeName(path), "new\n", std::nullopt, QFile::encodeName(state));
    shell(disk, "chattr -a conf");
    QVERIFY2(result.ok, qPrintable(result.reason));
    // Nothing there could be renamed or removed, so nothing was made there: the file took its
    // new bytes, and the backup, in the state folder, is gone again.
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QVERIFY2(result.inPlaceBecause.contains("renamed or removed"),
             qPrintable(result.inPlaceBecause));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(entries(folder), (QStringList { "s.cfg" }));
    QCOMPARE(entries(state), QStringList());
}

void TestSettingsFileWriter::longestNamesSaved_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("inPlace"); // through a second hard link: with a backup
    for (const int length : { 243, 244, 250, 255 }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, replaced").arg(length)))
            << length << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, in place").arg(length)))
            << length << true;
    }
}

void TestSettingsFileWriter::longestNamesSaved()
{
    QFETCH(int, length);
    QFETCH(bool, inPlace);
    const QString name(length, QLatin1Char('n'));
    const QString path = dir->filePath(name);
    QVERIFY(writeFile(path, "old\n"));
    QStringList expected = { name };
    if (inPlace) {
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(dir->filePath("other")).constData()),
                 0);
        expected.append("other");
    }
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(result.method,
             inPlace ? SettingsFileWriter::Method::InPlace : SettingsFileWriter::Method::Replaced);
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(entries(dir->path()), expected); // no temporary file, no backup left
}

void TestSettingsFileWriter::piecesFromASource_data()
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
void TestSettingsFileWriter::piecesFromASource()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, sourceFails);
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QStringList expected = { "s.cfg" };
    if (inPlace) {
        QCOMPARE(shell(dir->path(), "ln s.cfg other"), QByteArray());
        expected.prepend("other");
    }
    const QByteArray first(300000, 'a');
    const QByteArray second("second piece\n");
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        QFile::encodeName(path),
        [&](const ByteSink &sink) {
            return sink(first.constData(), first.size()) && !sourceFails
                && sink(second.constData(), second.size());
        },
        std::nullopt, QFile::encodeName(dir->filePath("state")));
    QCOMPARE(result.ok, !sourceFails);
    QCOMPARE(result.method,
             inPlace ? SettingsFileWriter::Method::InPlace : SettingsFileWriter::Method::Replaced);
    QCOMPARE(readAll(path), sourceFails ? QByteArray("old\n") : first + second);
    if (sourceFails)
        QCOMPARE(result.cause, SaveCause(Kind::Unmade));
    else // the record of what was written is read back from the file: it matches
        QCOMPARE(changeNow(result.written, QFile::encodeName(path)), FileSnapshot::Change::None);
    QCOMPARE(entries(dir->path()), expected);
}

void TestSettingsFileWriter::backupBelongsToTheFilesOwner()
{
    if (::geteuid() != 0)
        QSKIP("needs root to save another user's file");
    // Written in place through a second link, and failing half way on a size limit, so the
    // backup stays for its owner to read.
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, settingsOfSize(20000)));
    QCOMPARE(shell(dir->path(), "ln s.cfg other; chown 65534:65534 s.cfg; chmod 0640 s.cfg"),
             QByteArray());
    // Room for the backup's 20000 bytes, not for the new 30000.
    const HelperResult result = writeUnderSizeLimit(path, 30000, 25000);
    QCOMPARE(result.exitCode, 1);
    const QByteArray backup = shell(dir->path(), "ls s.cfg.backup-*");
    QVERIFY2(backup.startsWith("s.cfg.backup-"), backup.constData());
    QCOMPARE(shell(dir->path(), "stat -c '%u %g %a' " + QString::fromLatin1(backup.trimmed())),
             QByteArray("65534 65534 640\n"));
}

void TestSettingsFileWriter::saveInPlaceWaitsForALease()
{
    // Another program holds a read lease; opening the file to write it in place breaks the
    // lease, and the save waits for the holder to let go instead of failing at once.
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(shell(dir->path(), "ln s.cfg other"), QByteArray());
    const char holderScript[] = R"(
import fcntl, os, signal, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
def release(*_):
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
    print("released", flush=True)
    sys.exit(0)
signal.signal(signal.SIGIO, release)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
print("leased", flush=True)
time.sleep(60)
)";
    QProcess holder;
    holder.start(QStringLiteral("python3"), { QStringLiteral("-c"), holderScript, path });
    // The whole line: a read may come before its end does.
    while (!holder.canReadLine() && holder.waitForReadyRead(20000)) { }
    const QByteArray said = holder.readLine();
    if (said != "leased\n")
        QSKIP(qPrintable("no lease could be taken here: " + said + holder.readAllStandardError()));
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(holder.readAll(), QByteArray("released\n"));
}

void TestSettingsFileWriter::writeOnlyFileWithoutReservation()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a ramfs and hand the file to another user");
    // ramfs cannot reserve space, and a user who may write the file but not read it can make
    // no backup: nothing is written, and the user hears why.
    const QString disk = dir->path() + "/small";
    QVERIFY(QDir().mkdir(disk));
    if (!shell(dir->path(), "mount -t ramfs ramfs small 2>/dev/null").isEmpty())
        QSKIP("mounting a ramfs is not allowed here");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(disk).constData(), 0755), 0);
    const QString path = disk + "/s.cfg";
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0200), 0);

    const HelperResult result = writeAsNobody(dir->path(), path);
    if (result.exitCode == -1)
        QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.reason.contains("cannot reserve the space"), qPrintable(result.reason));
    QCOMPARE(result.cause, causeText(SaveCause(Kind::CannotReserve, Call::Reserve, EOPNOTSUPP)));
    QCOMPARE(readAll(path), QByteArray("old\n"));
}

void TestSettingsFileWriter::faultsAtTheRename_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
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

void TestSettingsFileWriter::faultsAtTheRename()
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
    environment.insert("LD_PRELOAD", PREFPAD_WRITE_FAULTS);
    environment.insert(QString::fromLatin1(fault), "1");
    process.setProcessEnvironment(environment);
    const HelperResult result = runHelper(process, QCoreApplication::applicationFilePath(),
                                          { helperOption, path, QStringLiteral("4") });
    if (!process.readAllStandardError().contains("fault: "))
        QSKIP("the fault library could not be preloaded here");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(result.cause, causeText(cause));
    QCOMPARE(readAll(path), contents);
    QCOMPARE(entries(dir->path()), QStringList { "s.cfg" }); // no temporary file left
}

void TestSettingsFileWriter::bindMountWrittenInPlace()
{
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QVERIFY(writeFile(dir->filePath("source"), "source\n"));
    if (!shell(dir->path(), "mount --bind source s.cfg 2>/dev/null").isEmpty())
        QSKIP("bind mounts are not allowed here");
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QVERIFY2(result.inPlaceBecause.startsWith("the system refused to replace it"),
             qPrintable(result.inPlaceBecause));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(shell(dir->path(), "umount s.cfg; cat source s.cfg"), QByteArray("new\nold\n"));
    QCOMPARE(entries(dir->path()), (QStringList { "s.cfg", "source" }));
}

void TestSettingsFileWriter::fullDiskInPlace_data()
{
    QTest::addColumn<bool>("ext4"); // else a 64 kB tmpfs
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<int>("newSize");
    QTest::addColumn<int>("freeKilobytes"); // on ext4, left free once the old file is there
    QTest::addColumn<QString>("reason");
    QTest::addColumn<SaveCause>("cause");

    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The notice names the state folder it tried, on the same small disk.
    const QString noBackup
        = QStringLiteral("no backup of the old contents could be made beside it or in "
                         "<disk>/state (%1)")
              .arg(noSpace);
    // 64 kB in all: the old file and its backup fit, the new bytes do not.
    QTest::newRow("tmpfs, no room for the new bytes")
        << false << 20000 << 60000 << 0 << noSpace << SaveCause::system(Call::Reserve, ENOSPC);
    // The old file fills the disk: neither beside it nor in the state folder is there room for
    // its backup.
    QTest::newRow("tmpfs, no room for a backup")
        << false << 40000 << 100 << 0 << noBackup << SaveCause(Kind::NoBackup, Call::None, ENOSPC);
    // ext4 keeps what a reservation that failed half way got, and the size with it.
    QTest::newRow("ext4, no room for the new bytes")
        << true << 20000 << 60000 << 24 << noSpace << SaveCause::system(Call::Reserve, ENOSPC);
    QTest::newRow("ext4, no room for a backup")
        << true << 20000 << 100 << 0 << noBackup << SaveCause(Kind::NoBackup, Call::None, ENOSPC);
}

void TestSettingsFileWriter::fullDiskInPlace()
{
    QFETCH(bool, ext4);
    QFETCH(int, oldSize);
    QFETCH(int, newSize);
    QFETCH(int, freeKilobytes);
    QFETCH(QString, reason);
    QFETCH(SaveCause, cause);
    const QString disk = ext4 ? mountExt4(dir->path(), 4096) : mountTmpfs(dir->path(), 64);
    if (disk.isEmpty())
        QSKIP("cannot mount a small file system here");
    // A second hard link makes the write go in place.
    const QString path = disk + "/s.cfg";
    const QByteArray old = settingsOfSize(oldSize);
    QVERIFY(writeFile(path, old));
    QCOMPARE(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(disk + "/other").constData()),
        0);
    QVERIFY(QDir(disk).mkdir("state"));
    QStringList expected = { "other", "s.cfg", "state" };
    if (ext4) {
        QVERIFY(fillLeaving(disk, freeKilobytes));
        expected = QStringList { "fill", "lost+found" } + expected;
    }

    const SettingsFileWriter::Result result
        = writeBytes(QFile::encodeName(path), QByteArray(newSize, 'n'), std::nullopt,
                     QFile::encodeName(disk + "/state"));
    QVERIFY(!result.ok);
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QCOMPARE(result.reason, reason.replace("<disk>", disk));
    QCOMPARE(causeText(result.cause), causeText(cause));
    QCOMPARE(result.backupPath, QByteArray()); // the file was never touched
    QCOMPARE(QFileInfo(path).size(), qint64(old.size()));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(disk), expected);
    QCOMPARE(entries(disk + "/state"), QStringList());
}

void TestSettingsFileWriter::lockedFolderOnFullDisk()
{
    // A folder the user may not write, a file the user may, on a disk too small for the new
    // contents: the backup goes to the state folder, and the old file stays whole.
    if (::geteuid() != 0)
        QSKIP("needs root to hand the file to another user");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString disk = mountTmpfs(dir->path(), 64);
    if (disk.isEmpty())
        QSKIP("cannot mount a tmpfs here");
    QCOMPARE(::chmod(QFile::encodeName(disk).constData(), 0755), 0);
    const QString path = disk + "/settings.ini";
    const QByteArray old = settingsOfSize(20000);
    QVERIFY(writeFile(path, old));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    // The helper itself lives outside the small disk.
    const HelperResult result = writeAsNobody(dir->path(), path, "70000");
    if (result.exitCode == -1)
        QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(result.cause, causeText(SaveCause::system(Call::Reserve, ENOSPC)));
    QCOMPARE(result.inPlaceBecause, QStringLiteral("the folder refuses new files"));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(disk), QStringList { "settings.ini" });
}

void TestSettingsFileWriter::plantedLink_data()
{
    QTest::addColumn<bool>("onTheWay"); // the link names the file's folder, else the file
    QTest::addColumn<uid_t>("linkOwner");
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<bool>("followed");

    // A sticky folder anyone may write, such as /tmp: root follows only its own links and the
    // folder owner's, wherever on the path they stand.
    for (const bool onTheWay : { false, true }) {
        const char *where = onTheWay ? "folder: " : "file: ";
        QTest::addRow("%sanother user's link", where)
            << onTheWay << uid_t(65534) << uid_t(0) << false;
        QTest::addRow("%sroot's link", where) << onTheWay << uid_t(0) << uid_t(0) << true;
        QTest::addRow("%sthe folder owner's link", where)
            << onTheWay << uid_t(65534) << uid_t(65534) << true;
    }
}

void TestSettingsFileWriter::plantedLink()
{
    QFETCH(bool, onTheWay);
    QFETCH(uid_t, linkOwner);
    QFETCH(uid_t, folderOwner);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("needs root to give links to other users");
    QVERIFY(QDir(dir->path()).mkpath("shared"));
    QVERIFY(QDir(dir->path()).mkpath("secret"));
    const QByteArray shared = QFile::encodeName(dir->filePath("shared"));
    QCOMPARE(::chmod(shared.constData(), 01777), 0);
    QCOMPARE(::chown(shared.constData(), folderOwner, folderOwner), 0);
    const QString secret = dir->filePath("secret/s.cfg");
    QVERIFY(writeFile(secret, "root only\n"));
    const QByteArray link = shared + (onTheWay ? "/dir" : "/s.cfg");
    const QByteArray target = QFile::encodeName(onTheWay ? dir->filePath("secret") : secret);
    QCOMPARE(::symlink(target.constData(), link.constData()), 0);
    QCOMPARE(::lchown(link.constData(), linkOwner, linkOwner), 0);
    const QByteArray path = onTheWay ? link + "/s.cfg" : link;

    const SettingsFileWriter::Result result = writeBytes(path, "[setup]\n");
    QCOMPARE(result.ok, followed);
    QCOMPARE(readAll(secret), followed ? QByteArray("[setup]\n") : QByteArray("root only\n"));
    if (!followed)
        QVERIFY2(result.reason.contains("symbolic link that another user"),
                 qPrintable(result.reason));
    QCOMPARE(causeText(result.cause),
             causeText(followed ? SaveCause()
                                : SaveCause(onTheWay ? Kind::PlantedLink : Kind::PlantedLinkLast)));
    QVERIFY(S_ISLNK(modeOf(QFile::decodeName(link))));
    // The reader judges the same links by the same rule.
    const SettingsFileReader::Result read = SettingsFileReader::read(path, 1 << 20);
    QCOMPARE(read.status,
             followed ? SettingsFileReader::Status::Read : SettingsFileReader::Status::Unreadable);
    if (!followed)
        QCOMPARE(read.reason, result.reason);
}

void TestSettingsFileWriter::checkedWhereItActs_data()
{
    QTest::addColumn<QString>("before"); // makes sub/s.cfg, or not, before it is read
    QTest::addColumn<QString>("change"); // another program's doing after the read
    QTest::addColumn<FileSnapshot::Change>("change_seen");
    QTest::addColumn<QByteArray>("left"); // what sub/s.cfg holds after the first write

    using C = FileSnapshot::Change;
    const QString file = "mkdir sub; printf 'S.a=1\\n' > sub/s.cfg";
    QTest::newRow("untouched") << file << "" << C::None << QByteArray("new\n");
    QTest::newRow("deleted: made anew") << file << "rm sub/s.cfg" << C::None << QByteArray("new\n");
    QTest::newRow("appended") << file << "printf 'S.b=2\\n' >> sub/s.cfg" << C::Modified
                              << QByteArray("S.a=1\nS.b=2\n");
    QTest::newRow("edited as sed -i does")
        << file << "sed -i 's/a=1/a=2/' sub/s.cfg" << C::Replaced << QByteArray("S.a=2\n");
    QTest::newRow("made where nothing was")
        << "mkdir sub"
        << "printf 'S.c=3\\n' > sub/s.cfg" << C::Created << QByteArray("S.c=3\n");
    // Another user who may write the parent swaps the folder for a link to a private one.
    QTest::newRow("folder swapped for a link")
        << file + "; mkdir private; chmod 700 private"
        << "mv sub old; ln -s private sub" << C::Moved << QByteArray("<unreadable>");
}

void TestSettingsFileWriter::checkedWhereItActs()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(FileSnapshot::Change, change_seen);
    QFETCH(QByteArray, left);
    QCOMPARE(shell(dir->path(), before), QByteArray());
    const QByteArray path = QFile::encodeName(dir->filePath("sub/s.cfg"));
    const SettingsFileReader::Result read = SettingsFileReader::read(path, 1 << 20);
    QCOMPARE(shell(dir->path(), change), QByteArray());

    const SettingsFileWriter::Result result = writeBytes(path, "new\n", read.file);
    QCOMPARE(result.change, change_seen);
    QCOMPARE(result.ok, change_seen == FileSnapshot::Change::None);
    if (change_seen == FileSnapshot::Change::Moved) // where the path leads now, for the question
        QCOMPARE(result.leadsTo, QFile::encodeName(dir->filePath("private/s.cfg")));
    QCOMPARE(readAll(dir->filePath("sub/s.cfg")), left);
    QCOMPARE(entries(dir->filePath("sub")).size(), left == "<unreadable>" ? 0 : 1);
    if (result.ok)
        return;
    // The user, asked, agrees to what is there now: the next write goes ahead.
    const SettingsFileWriter::Result agreed = writeBytes(path, "new\n", result.found);
    QVERIFY2(agreed.ok, qPrintable(agreed.reason));
    QCOMPARE(agreed.change, FileSnapshot::Change::None);
    QCOMPARE(readAll(dir->filePath("sub/s.cfg")), QByteArray("new\n"));
}

void TestSettingsFileWriter::pathNotUtf8()
{
    // The path's bytes as they are: Qt's UTF-8 names could not reach this file.
    const QByteArray path = QFile::encodeName(dir->path()) + "/caf\xe9\xff.cfg";
    for (const QByteArray &bytes : { QByteArray("first\n"), QByteArray("second\n") }) {
        const SettingsFileWriter::Result result = writeBytes(path, bytes);
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(shell(dir->path(), "cat \"$(printf 'caf\\351\\377.cfg')\""), bytes);
    }
    QCOMPARE(::unlink(path.constData()), 0);
}

void TestSettingsFileWriter::killedReplaceLeavesNoTemporary_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSettingsFileWriter::killedReplaceLeavesNoTemporary()
{
    QFETCH(int, signal);
    // Ended by the signal while the temporary file is being written: that file goes with it.
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    const int size = 256 * 1024 * 1024;
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 { helperOption, path, QString::number(size) });
    QVERIFY(writer.waitForStarted());
    auto temporaryGrows = [&] {
        const QStringList found
            = QDir(dir->path()).entryList({ ".s.cfg.*.new" }, QDir::Files | QDir::Hidden);
        return !found.isEmpty() && QFileInfo(dir->filePath(found.first())).size() > 0;
    };
    QDeadlineTimer deadline(60000);
    while (!temporaryGrows() && writer.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    }
    QVERIFY(temporaryGrows());
    QCOMPARE(::kill(pid_t(writer.processId()), signal), 0);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit); // ended by the signal, as it would be
    QCOMPARE(writer.exitCode(), signal);
    QCOMPARE(entries(dir->path()), QStringList { "s.cfg" });
    QCOMPARE(readAll(path), QByteArray("old\n"));
}

void TestSettingsFileWriter::stateFolder_data()
{
    QTest::addColumn<QByteArray>("home"); // "-" for none
    QTest::addColumn<QByteArray>("state"); // XDG_STATE_HOME; "-" for none
    QTest::addColumn<bool>("fromPasswd"); // else from the variables, as written below
    QTest::addColumn<QByteArray>("expected");

    const bool root = ::geteuid() == 0;
    QTest::newRow("XDG_STATE_HOME")
        << QByteArray("/h") << QByteArray("/s") << root << QByteArray("/s/prefpad");
    QTest::newRow("HOME") << QByteArray("/h") << QByteArray("-") << root
                          << QByteArray("/h/.local/state/prefpad");
    QTest::newRow("HOME unset") << QByteArray("-") << QByteArray("-") << true << QByteArray();
    QTest::newRow("HOME relative") << QByteArray("h") << QByteArray("s") << true << QByteArray();
}

void TestSettingsFileWriter::stateFolder()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, state);
    QFETCH(bool, fromPasswd);
    QFETCH(QByteArray, expected);
    const QByteArray oldHome = qgetenv("HOME"), oldState = qgetenv("XDG_STATE_HOME");
    auto set = [](const char *name, const QByteArray &value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("HOME", home);
    set("XDG_STATE_HOME", state);
    const QByteArray got = SettingsFileWriter::userStateDir();
    qputenv("HOME", oldHome);
    oldState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", oldState);
    // Root's own home, never one the environment names; a user's when HOME is no use.
    if (fromPasswd)
        expected = QByteArray(::getpwuid(::geteuid())->pw_dir) + "/.local/state/prefpad";
    QCOMPARE(got, expected);
}

void TestSettingsFileWriter::killedInPlaceLeavesTheOldBytes_data()
{
    QTest::addColumn<bool>("oncePartWritten"); // else as soon as the backup is whole
    QTest::newRow("backup made") << false;
    QTest::newRow("file partly written") << true;
}

void TestSettingsFileWriter::killedInPlaceLeavesTheOldBytes()
{
    QFETCH(bool, oncePartWritten);
    // Killed while it writes in place, the writer leaves the old bytes somewhere: in the file, or
    // in the backup beside it.
    const QString path = dir->filePath("s.cfg");
    const int size = 64 * 1024 * 1024;
    const QByteArray old(size, 'o');
    QVERIFY(writeFile(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(dir->filePath("other")).constData()),
             0);
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 { helperOption, path, QString::number(size) });
    QVERIFY(writer.waitForStarted());
    auto backups = [&] { return QDir(dir->path()).entryList({ "s.cfg.backup-*" }, QDir::Files); };
    auto reached = [&] {
        if (writer.state() == QProcess::NotRunning)
            return true;
        if (oncePartWritten) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            char first = 0;
            const bool started = fd >= 0 && ::pread(fd, &first, 1, 0) == 1 && first == 'n';
            ::close(fd);
            return started;
        }
        const QStringList found = backups();
        return !found.isEmpty() && QFileInfo(dir->filePath(found.first())).size() == size;
    };
    QDeadlineTimer deadline(60000);
    while (!reached() && !deadline.hasExpired()) { } // no pause: the moment is short
    QVERIFY(!deadline.hasExpired());
    writer.kill();
    QVERIFY(writer.waitForFinished());

    const QByteArray now = readAll(path);
    if (now == QByteArray(size, 'n') || now == old)
        return;
    const QStringList found = backups();
    QCOMPARE(found.size(), 1);
    QVERIFY2(readAll(dir->filePath(found.first())) == old,
             "the backup does not hold the old bytes");
}

void TestSettingsFileWriter::faultsWhileWriting_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("inPlace"); // through a second hard link
    QTest::addColumn<int>("newSize");
    QTest::addColumn<QString>("reason"); // what the reason begins with
    QTest::addColumn<QString>("holds");
    QTest::addColumn<bool>("backupKept");
    QTest::addColumn<SaveCause>("cause");

    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
    // The first file sync is the backup's, the second the file's once its new bytes are in:
    // the old bytes go back over the shorter new ones, whole.
    QTest::newRow("the file's sync fails after a write in place")
        << "PREFPAD_FAULT_FSYNC=2" << true << 33 << eio << "old" << true
        << SaveCause::system(Call::Sync, EIO);
    // No backup that might not last: the file is never touched.
    QTest::newRow("the backup's folder cannot be synced")
        << "PREFPAD_FAULT_FOLDER_FSYNC=1" << true << 33
        << "no backup of the old contents could be made beside it or in"
        << "old" << false << SaveCause(Kind::NoBackup, Call::None, EIO);
    QTest::newRow("an allocation fails while the backup is made")
        << "PREFPAD_FAULT_ALLOC=65536" << true << 4 << noMemory << "old" << false
        << SaveCause::system(Call::Allocate, ENOMEM);
    QTest::newRow("an allocation fails while a replace is written")
        << "PREFPAD_FAULT_ALLOC=1048576" << false << 2 * 1024 * 1024 << noMemory << "old" << false
        << SaveCause::system(Call::Allocate, ENOMEM);
}

// A failure once the file was touched puts its old bytes back from the backup, which stays;
// one before leaves nothing behind. Either way the file holds its old bytes, whole.
void TestSettingsFileWriter::faultsWhileWriting()
{
    QFETCH(QString, fault);
    QFETCH(bool, inPlace);
    QFETCH(int, newSize);
    QFETCH(QString, reason);
    QFETCH(QString, holds);
    QFETCH(bool, backupKept);
    QFETCH(SaveCause, cause);
    const QString path = dir->filePath("s.cfg");
    const QByteArray old = "S.big=" + QByteArray(3026, 'o') + "\n";
    QVERIFY(writeFile(path, old));
    QStringList expected = { "s.cfg", "state" };
    if (inPlace) {
        QCOMPARE(shell(dir->path(), "ln s.cfg other"), QByteArray());
        expected.prepend("other");
    }
    QVERIFY(QDir(dir->path()).mkdir("state"));
    const HelperResult result
        = writeWithFaults({ fault }, path, QString::number(newSize), dir->filePath("state"));
    if (result.exitCode == -1)
        QSKIP("the fault library could not be preloaded here");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
    QCOMPARE(result.cause, causeText(cause));
    QCOMPARE(result.inPlaceBecause,
             inPlace ? QStringLiteral("it has other hard links") : QString());
    QCOMPARE(result.holds, holds);
    QCOMPARE(readAll(path), old);
    if (inPlace)
        QCOMPARE(readAll(dir->filePath("other")), old);
    QCOMPARE(result.backupPath.isEmpty(), !backupKept);
    if (backupKept) {
        QCOMPARE(readAll(result.backupPath), old);
        expected.insert(expected.indexOf("s.cfg") + 1, QFileInfo(result.backupPath).fileName());
    }
    QCOMPARE(entries(dir->path()), expected);
    QCOMPARE(entries(dir->filePath("state")), QStringList());
}

void TestSettingsFileWriter::pathChangesWhileSaving_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("change"); // made while the save is under way; <dir> the folder
    QTest::addColumn<QString>("leadsTo"); // the path after the change, in <dir>
    QTest::addColumn<QString>("kept"); // shell command whose output shows nothing was written
    QTest::addColumn<QByteArray>("keptShows");

    const QString file = "mkdir app; printf 'S.a=1\\n' > app/cfg";
    const QString moved = "mv <dir>/app <dir>/app.old && mkdir <dir>/app";
    const QString keptMoved = "cat app.old/cfg; ls -A app.old app";
    const QByteArray keptMovedShows = "S.a=1\napp:\n\napp.old:\ncfg\n";
    QTest::newRow("replaced: folder moved, a new one made")
        << file << "app/cfg" << moved << "app/cfg" << keptMoved << keptMovedShows;
    QTest::newRow("in place: folder moved, a new one made")
        << file + "; ln app/cfg app/other"
        << "app/cfg" << moved << "app/cfg"
        << "cat app.old/cfg; ls -A app.old app"
        << QByteArray("S.a=1\napp:\n\napp.old:\ncfg\nother\n");
    QTest::newRow("replaced: a link on the way re-pointed")
        << file + "; mkdir b; printf 'S.b=2\\n' > b/cfg; ln -s app via"
        << "via/cfg"
        << "ln -sfn b <dir>/via"
        << "b/cfg"
        << "cat app/cfg b/cfg; ls -A app b" << QByteArray("S.a=1\nS.b=2\napp:\ncfg\n\nb:\ncfg\n");
}

// The path is walked again where the write acts: a folder moved or a link re-pointed meanwhile
// is a change, asked about, and nothing is written into the folder first opened.
void TestSettingsFileWriter::pathChangesWhileSaving()
{
    QFETCH(QString, setup);
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(QString, leadsTo);
    QFETCH(QString, kept);
    QFETCH(QByteArray, keptShows);
    QCOMPARE(shell(dir->path(), setup), QByteArray());
    const HelperResult result
        = writeWithFaults({ "PREFPAD_HELPER_EXPECT=1",
                            "PREFPAD_FAULT_BEFORE_FSYNC=" + change.replace("<dir>", dir->path()) },
                          dir->filePath(path), "4");
    if (result.exitCode == -1)
        QSKIP("the fault library could not be preloaded here");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.reason, QStringLiteral("its path leads elsewhere than when it was read"));
    QCOMPARE(result.cause, causeText(Kind::PathMoved));
    QCOMPARE(result.leadsTo, QDir::cleanPath(dir->filePath(leadsTo)));
    QCOMPARE(shell(dir->path(), kept), keptShows);
}

void TestSettingsFileWriter::kernelLinks_data()
{
    QTest::addColumn<QString>("via"); // <pid> the process in its own mount namespace
    QTest::newRow("/proc/PID/root") << "/proc/<pid>/root<dir>/ns/s.cfg";
    QTest::newRow("/proc/PID/cwd") << "/proc/<pid>/cwd/s.cfg";
    QTest::newRow("/proc/PID/fd/N") << "/proc/<pid>/fd/3/s.cfg";
    QTest::newRow("/dev/fd/N") << "/dev/fd/<fd>/s.cfg";
    // The file itself, which names no folder to replace it in: written in place.
    QTest::newRow("/proc/PID/fd/N, the file") << "/proc/<pid>/fd/4";
}

// A process in a mount namespace of its own sees its own file at <dir>/ns/s.cfg; the paths the
// kernel offers into it lead to that file, not to the one of the same name here.
void TestSettingsFileWriter::kernelLinks()
{
    QFETCH(QString, via);
    if (::geteuid() != 0)
        QSKIP("needs root for a mount namespace");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    const QString ns = dir->filePath("ns");
    QVERIFY(QDir().mkdir(ns));
    QVERIFY(writeFile(ns + "/s.cfg", "host\n"));
    QProcess other;
    other.start(unshare,
                { "--mount", "--propagation", "private", "sh", "-ec",
                  "mount -t tmpfs tmpfs \"$0\"; printf 'theirs\\n' > \"$0/s.cfg\"; "
                  "cd \"$0\"; exec 3<\"$0\" 4<>\"$0/s.cfg\"; echo ready; exec sleep 600",
                  ns });
    while (!other.canReadLine() && other.waitForReadyRead(20000)) { }
    if (other.readLine() != "ready\n")
        QSKIP(qPrintable("no mount namespace here: " + other.readAllStandardError()));
    const QString root = QStringLiteral("/proc/%1/root").arg(other.processId());
    const int folder = ::open(QFile::encodeName(root + ns).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    const QByteArray path
        = QFile::encodeName(via.replace("<pid>", QString::number(other.processId()))
                                .replace("<dir>", dir->path())
                                .replace("<fd>", QString::number(folder)));
    const SettingsFileReader::Result read = SettingsFileReader::read(path, 1 << 20);
    const SettingsFileWriter::Result result
        = writeBytes(path, "new\n", read.file, QFile::encodeName(dir->filePath("state")));
    const QByteArray theirs = readAll(root + ns + "/s.cfg");
    ::close(folder);
    other.kill();
    other.waitForFinished();
    QCOMPARE(read.bytes, QByteArray("theirs\n"));
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(theirs, QByteArray("new\n"));
    QCOMPARE(readAll(ns + "/s.cfg"), QByteArray("host\n"));
}

void TestSettingsFileWriter::pathPastPathMax()
{
    // Written in place through a second link, deeper than PATH_MAX: the backup goes again,
    // removed through its folder as everything is.
    const QByteArray name(250, 'd');
    QByteArray path = QFile::encodeName(dir->path());
    int folder = ::open(path.constData(), O_PATH | O_DIRECTORY);
    for (int depth = 0; depth < 20; ++depth) {
        QCOMPARE(::mkdirat(folder, name.constData(), 0700), 0);
        const int next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY);
        ::close(folder);
        folder = next;
        path += "/" + name;
    }
    QVERIFY(path.size() > PATH_MAX);
    const int fd = ::openat(folder, "s.cfg", O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0 && ::write(fd, "old\n", 4) == 4);
    ::close(fd);
    QCOMPARE(::linkat(folder, "s.cfg", folder, "other", 0), 0);
    const SettingsFileWriter::Result result = writeBytes(path + "/s.cfg", "new\n");
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QStringList left;
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY);
    DIR *list = ::fdopendir(listFd);
    while (const struct dirent *entry = list ? ::readdir(list) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            left << QString::fromLocal8Bit(entry->d_name);
    }
    if (list)
        ::closedir(list);
    ::close(folder);
    left.sort();
    QCOMPARE(left, (QStringList { "other", "s.cfg" }));
    QCOMPARE(shell(dir->path(), "rm -rf " + QString::fromLatin1(name)), QByteArray());
}

void TestSettingsFileWriter::staleTemporaries_data()
{
    QTest::addColumn<bool>("held"); // else left by a save that was killed outright
    QTest::newRow("left by a killed save") << false;
    QTest::newRow("held by a save under way") << true;
}

// What a save killed outright left beside the file goes at the next save; what a running
// save holds stays.
void TestSettingsFileWriter::staleTemporaries()
{
    QFETCH(bool, held);
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 { helperOption, path, QString::number(256 * 1024 * 1024) });
    QVERIFY(writer.waitForStarted());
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
    const QString left = temporary();
    QVERIFY(!left.isEmpty());
    if (held) { // stopped, not killed: it still holds its temporary file
        QCOMPARE(::kill(pid_t(writer.processId()), SIGSTOP), 0);
    } else {
        writer.kill();
        QVERIFY(writer.waitForFinished());
    }
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), "new\n");
    const QStringList after = entries(dir->path());
    if (held) {
        ::kill(pid_t(writer.processId()), SIGKILL);
        ::kill(pid_t(writer.processId()), SIGCONT);
        QVERIFY(writer.waitForFinished());
    }
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(readAll(path), QByteArray("new\n"));
    QCOMPARE(after, (held ? QStringList { left, "s.cfg" } : QStringList { "s.cfg" }));
}

void TestSettingsFileWriter::overlayCopyUp()
{
    // Opening a lower-layer file for writing makes overlayfs copy it up, which parts it from
    // its hard links: the save writes the copy, and the next save knows it.
    const QString disk = mountTmpfs(dir->path(), 1024);
    if (disk.isEmpty())
        QSKIP("cannot mount a tmpfs here");
    QCOMPARE(shell(disk,
                   "mkdir lower upper work merged; printf 'S.a=1\\n' > lower/s.cfg; "
                   "ln lower/s.cfg lower/other; mount -t overlay overlay -o "
                   "lowerdir=lower,upperdir=upper,workdir=work merged 2>/dev/null || echo no"),
             QByteArray());
    const QByteArray path = QFile::encodeName(disk + "/merged/s.cfg");
    const SettingsFileReader::Result read = SettingsFileReader::read(path, 1 << 20);
    const SettingsFileWriter::Result first = writeBytes(path, "new\n", read.file);
    const SettingsFileWriter::Result second = writeBytes(path, "newer\n", first.written);
    const QByteArray seen = shell(disk, "cat merged/s.cfg merged/other lower/s.cfg; ls -A merged");
    shell(disk, "umount merged");
    QVERIFY2(first.ok, qPrintable(first.reason));
    QVERIFY2(second.ok, qPrintable(second.reason));
    QCOMPARE(seen, QByteArray("newer\nS.a=1\nS.a=1\nother\ns.cfg\n"));
}

void TestSettingsFileWriter::deletedFileMadeAnew_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("root's, 0600") << "chmod 0600 s.cfg";
    QTest::newRow("another user's, 0640, with an ACL")
        << "chown 65534:65534 s.cfg; chmod 0640 s.cfg; setfacl -m u:1:r s.cfg";
}

// A file deleted while prefpad had it open is made anew with the owner, group, mode and ACL
// it had when it was read, not the folder's defaults.
void TestSettingsFileWriter::deletedFileMadeAnew()
{
    QFETCH(QString, setup);
    if (::geteuid() != 0)
        QSKIP("needs root to give files to other users");
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "S.psk=hunter2\n"));
    QCOMPARE(shell(dir->path(), setup), QByteArray());
    const char access[] = "stat -c '%a %u %g' s.cfg; getfacl -cp s.cfg";
    const QByteArray before = shell(dir->path(), access);
    const SettingsFileReader::Result read
        = SettingsFileReader::read(QFile::encodeName(path), 1 << 20);
    QVERIFY(QFile::remove(path));
    const SettingsFileWriter::Result result
        = writeBytes(QFile::encodeName(path), "S.psk=\n", read.file);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(readAll(path), QByteArray("S.psk=\n"));
    QCOMPARE(shell(dir->path(), access), before);
}

void TestSettingsFileWriter::backupGetsTheFilesAccess()
{
    if (::geteuid() != 0)
        QSKIP("needs root to try the backup as another user");
    // A folder whose default ACL lets another user in, a file that user may not read; a
    // save in place that fails once the file was touched keeps its backup, as closed as the file.
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, settingsOfSize(3000)));
    QCOMPARE(shell(dir->path(), "chmod 0640 s.cfg; ln s.cfg other; setfacl -d -m u:65534:rwx ."),
             QByteArray());
    const HelperResult result = writeWithFaults({ "PREFPAD_FAULT_FSYNC=2" }, path, "33");
    if (result.exitCode == -1)
        QSKIP("the fault library could not be preloaded here");
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.backupPath.isEmpty());
    const QString backup = QFileInfo(result.backupPath).fileName();
    QCOMPARE(shell(dir->path(), "stat -c '%a %u %g' " + backup + "; getfacl -cp " + backup),
             shell(dir->path(), "stat -c '%a %u %g' s.cfg; getfacl -cp s.cfg"));
    QCOMPARE(shell(dir->path(),
                   "setpriv --reuid=65534 --regid=65534 --clear-groups cat " + backup
                       + " 2>/dev/null || echo refused"),
             QByteArray("refused\n"));
}

void TestSettingsFileWriter::stateFolderJudged_data()
{
    QTest::addColumn<QString>("setup"); // in the test's folder, as root
    QTest::addColumn<QString>("stateHome"); // XDG_STATE_HOME, in the test's folder
    QTest::addColumn<QString>("refusal"); // empty when it is used
    QTest::addColumn<bool>("fallback"); // HOME is a folder of the user's own

    QTest::newRow("the user's own") << "mkdir mine; chown 65534:65534 mine"
                                    << "mine"
                                    << "" << false;
    const QString planted = "mkdir -m 1777 sticky; mkdir -m 0777 theirs; chown 1:1 theirs; "
                            "ln -s ../theirs sticky/state; chown -h 1:1 sticky/state";
    const QString plantedRefusal = "its path leads through a symbolic link that another user put";
    QTest::newRow("through another user's link in a sticky folder")
        << planted << "sticky/state" << plantedRefusal << false;
    QTest::newRow("through another user's link, a home to fall back on")
        << planted << "sticky/state" << plantedRefusal << true;
    QTest::newRow("another user's") << "mkdir -p -m 0777 theirs/prefpad; chown 1:1 theirs/prefpad"
                                    << "theirs"
                                    << "it belongs to another user" << false;
    QTest::newRow("open to other users")
        << "mkdir -p -m 0777 mine/prefpad; chown -R 65534:65534 mine; chmod 0777 mine/prefpad"
        << "mine"
        << "other users may write to it" << false;
    QTest::newRow("open to other users, a home to fall back on")
        << "mkdir -p -m 0777 mine/prefpad; chown -R 65534:65534 mine; chmod 0777 mine/prefpad"
        << "mine"
        << "other users may write to it" << true;
}

// The state folder, where a backup goes when the file's own folder refuses one, is the user's
// alone, or it is not used: the save falls back on the next one and says so, and leaves
// nothing in the one passed over.
void TestSettingsFileWriter::stateFolderJudged()
{
    QFETCH(QString, setup);
    QFETCH(QString, stateHome);
    QFETCH(QString, refusal);
    QFETCH(bool, fallback);
    if (::geteuid() != 0)
        QSKIP("needs root to hand folders to other users");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    QCOMPARE(shell(dir->path(),
                   setup
                       + "; mkdir locked; printf 'S.a=1\\n' > locked/s.cfg; "
                         "chown 65534:65534 locked/s.cfg; mkdir home; "
                         "chown 65534:65534 home"),
             QByteArray());
    const QByteArray around = shell(dir->path(), "find . | sort");
    const HelperResult result
        = writeAsNobody(dir->path(), dir->filePath("locked/s.cfg"), "4", dir->filePath(stateHome),
                        fallback ? dir->filePath("home") : QString());
    if (result.exitCode == -1)
        QSKIP("setpriv is missing or cannot run the helper as an unprivileged user");
    QCOMPARE(result.inPlaceBecause, QStringLiteral("the folder refuses new files"));
    const bool saved = refusal.isEmpty() || fallback;
    QCOMPARE(result.exitCode, saved ? 0 : 1);
    const QString said = QStringLiteral("prefpad was not used: ") + refusal;
    if (!refusal.isEmpty())
        QVERIFY2((saved ? result.passedOver : result.reason).contains(said),
                 qPrintable(result.reason + result.passedOver));
    QCOMPARE(result.passedOver.isEmpty(), refusal.isEmpty());
    QCOMPARE(result.cause.section(' ', 0, 0),
             QString::number(int(saved ? Kind::None : Kind::NoBackup)));
    QCOMPARE(readAll(dir->filePath("locked/s.cfg")),
             saved ? QByteArray("nnnn") : QByteArray("S.a=1\n"));
    // Nothing new anywhere but the user's own state folders, emptied again.
    auto withoutOwn = [](QByteArray listing) {
        for (const char *own : { "./mine/prefpad\n", "./home/.local\n", "./home/.local/state\n",
                                 "./home/.local/state/prefpad\n" })
            listing.replace(own, "");
        return listing;
    };
    QCOMPARE(withoutOwn(shell(dir->path(), "find . | sort")), withoutOwn(around));
}

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], helperOption) == 0)
        return writeHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestSettingsFileWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfilewriter.moc"
