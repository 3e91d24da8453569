#include "settingsfilereader.h"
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

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writing in place: when a replace cannot be made, the file itself takes its new bytes, or
// keeps its old ones whole.
class TestWriterInPlace : public WriterFixture
{
    Q_OBJECT

private slots:
    void writtenInPlaceAsAnotherUser_data();
    void writtenInPlaceAsAnotherUser();
    void bindMountWrittenInPlace();
    void appendOnlyFolderWrittenInPlace();
    void saveInPlaceWaitsForALease();
    void writeOnlyFileWithoutReservation();
    void fullDiskInPlace_data();
    void fullDiskInPlace();
    void lockedFolderOnFullDisk();
    void killedInPlaceLeavesTheOldBytes_data();
    void killedInPlaceLeavesTheOldBytes();
    void overlayCopyUp();
    void sourceMadeAgainDiffers_data();
    void sourceMadeAgainDiffers();
};

void TestWriterInPlace::writtenInPlaceAsAnotherUser_data()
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

void TestWriterInPlace::writtenInPlaceAsAnotherUser()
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

void TestWriterInPlace::appendOnlyFolderWrittenInPlace()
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

void TestWriterInPlace::saveInPlaceWaitsForALease()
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

void TestWriterInPlace::writeOnlyFileWithoutReservation()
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

void TestWriterInPlace::bindMountWrittenInPlace()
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

void TestWriterInPlace::fullDiskInPlace_data()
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

void TestWriterInPlace::fullDiskInPlace()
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

void TestWriterInPlace::lockedFolderOnFullDisk()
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

void TestWriterInPlace::killedInPlaceLeavesTheOldBytes_data()
{
    QTest::addColumn<bool>("oncePartWritten"); // else as soon as the backup is whole
    QTest::newRow("backup made") << false;
    QTest::newRow("file partly written") << true;
}

void TestWriterInPlace::killedInPlaceLeavesTheOldBytes()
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

void TestWriterInPlace::overlayCopyUp()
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

void TestWriterInPlace::sourceMadeAgainDiffers_data()
{
    // What the source makes the second time, once the first made 300000 bytes and a line.
    QTest::addColumn<int>("firstSize");
    QTest::addColumn<bool>("secondFails"); // after its first piece
    QTest::addColumn<int>("secondSize");
    QTest::newRow("fails") << 300000 << true << 300000;
    QTest::newRow("more bytes") << 300000 << false << 300001;
    QTest::newRow("fewer bytes") << 300000 << false << 299999;
}

// A write in place makes its bytes once for their size and again to write them: when the
// second making fails or gives other bytes, the file gets its old bytes back from the backup.
void TestWriterInPlace::sourceMadeAgainDiffers()
{
    QFETCH(int, firstSize);
    QFETCH(bool, secondFails);
    QFETCH(int, secondSize);
    const QString path = dir->filePath("s.cfg");
    const QByteArray old = settingsOfSize(100000);
    QVERIFY(writeFile(path, old));
    QCOMPARE(shell(dir->path(), "ln s.cfg other"), QByteArray());
    int made = 0;
    const QByteArray line("last line\n");
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        QFile::encodeName(path),
        [&](const ByteSink &sink) {
            const bool again = made++ > 0;
            const QByteArray first(again ? secondSize : firstSize, 'n');
            return sink(first.constData(), first.size()) && !(again && secondFails)
                && sink(line.constData(), line.size());
        },
        std::nullopt, QFile::encodeName(dir->filePath("state")));
    QCOMPARE(made, 2);
    QVERIFY(!result.ok);
    QCOMPARE(result.method, SettingsFileWriter::Method::InPlace);
    QCOMPARE(result.cause, SaveCause(Kind::Unmade));
    QCOMPARE(result.holds, SettingsFileWriter::Holds::Old);
    QCOMPARE(readAll(path), old);
    QCOMPARE(readAll(result.backupPath), old);
}

int main(int argc, char **argv)
{
    return writerSuiteMain<TestWriterInPlace>(argc, argv);
}

#include "tst_writerinplace.moc"
