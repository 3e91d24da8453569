#include "filesnapshot.h"
#include "settingsfilereader.h"
#include "settingsformat.h"
#include "testcalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

constexpr qint64 noLimit = std::numeric_limits<int>::max() - 1;
const char helperOption[] = "--read-helper";

bool writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// Runs a shell command in dir, as another program would change the file.
bool shell(const QString &dir, const QString &command)
{
    if (command.isEmpty())
        return true;
    QProcess sh;
    sh.setWorkingDirectory(dir);
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-ec"), command });
    return sh.waitForFinished(60000) && sh.exitStatus() == QProcess::NormalExit
        && sh.exitCode() == 0;
}

long peakKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool makeSparse(const QByteArray &path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && ok;
}

// Run as "<test> --read-helper <path>": reads the file and prints its status, whether the
// record says a file was there, and the reason.
int readHelper(const char *path)
{
    const SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    std::printf("%d %d %s", int(result.status), int(result.file.existed()),
                result.reason.toLocal8Bit().constData());
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(SettingsFileReader::Status)
Q_DECLARE_METATYPE(FileSnapshot::Change)

class TestSettingsFileReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsTheBytes_data();
    void readsTheBytes();
    void refusals_data();
    void refusals();
    void sizeIsCheckedBeforeReading();
    void machineMemoryBoundsTheLoad();
    void failedReadKeepsWhatWasThere();
    void changeOnDisk_data();
    void changeOnDisk();
    void fingerprintSamplesLargeFiles();

private:
    QByteArray at(const char *name) const { return QFile::encodeName(dir->path()) + "/" + name; }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettingsFileReader::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSettingsFileReader::readsTheBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("settings.cfg") << QByteArray("[setup]\nname=x\n");
    QTest::newRow("empty") << QByteArray("empty.cfg") << QByteArray();
    // Latin-1 bytes: no UTF-8 decoding stands between the command line and the file.
    QTest::newRow("name not UTF-8") << QByteArray("caf\xe9.cfg") << QByteArray("S.a=1\n");
    QTest::newRow("name with invalid UTF-8 run")
        << QByteArray("\xff\xfe\x80.cfg") << QByteArray("L.b=0\n");
    QTest::newRow("larger than a read") << QByteArray("big.cfg") << QByteArray(300000, 'z');
}

void TestSettingsFileReader::readsTheBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    const QByteArray path = at(name.constData());
    QVERIFY(writeFile(path, bytes));
    const SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    QCOMPARE(result.status, SettingsFileReader::Status::Read);
    QCOMPARE(result.bytes, bytes);
    QVERIFY(result.file.existed());
    QCOMPARE(changeNow(result.file, path), FileSnapshot::Change::None);
    QCOMPARE(::unlink(path.constData()), 0); // QTemporaryDir cannot name every one of them
}

void TestSettingsFileReader::refusals_data()
{
    QTest::addColumn<QString>("setup"); // shell command in the folder; the path is "p"
    QTest::addColumn<QByteArray>("path"); // relative to the folder, or absolute
    QTest::addColumn<SettingsFileReader::Status>("status");
    QTest::addColumn<QString>("reason");

    using S = SettingsFileReader::Status;
    // Opened without blocking, so the test returns rather than hanging.
    QTest::newRow("FIFO") << "mkfifo p" << QByteArray("p") << S::NotRegular << QString();
    QTest::newRow("FIFO through a link")
        << "mkfifo f; ln -s f p" << QByteArray("p") << S::NotRegular << QString();
    QTest::newRow("endless device") << "" << QByteArray("/dev/zero") << S::NotRegular << QString();
    QTest::newRow("random device")
        << "" << QByteArray("/dev/urandom") << S::NotRegular << QString();
    QTest::newRow("folder") << "mkdir p" << QByteArray("p") << S::NotRegular << QString();
    QTest::newRow("link loop") << "ln -s q p; ln -s p q" << QByteArray("p") << S::Unreadable
                               << QString::fromLocal8Bit(std::strerror(ELOOP));
    QTest::newRow("file as folder") << "touch f" << QByteArray("f/p") << S::Unreadable
                                    << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    QTest::newRow("missing") << "" << QByteArray("p") << S::Missing << QString();
    QTest::newRow("dangling link")
        << "ln -s nowhere p" << QByteArray("p") << S::Missing << QString();
    QTest::newRow("no path") << "" << QByteArray() << S::NoPath << QString();
    // Regular files by their mode, but the kernel's: refused before they are opened, so that
    // /proc/kmsg (a read waits for the kernel's next message) returns at once.
    QTest::newRow("kernel messages")
        << "" << QByteArray("/proc/kmsg") << S::KernelFile << QStringLiteral("procfs");
    QTest::newRow("process status")
        << "" << QByteArray("/proc/self/status") << S::KernelFile << QStringLiteral("procfs");
    QTest::newRow("kernel setting") << "" << QByteArray("/sys/kernel/uevent_seqnum")
                                    << S::KernelFile << QStringLiteral("sysfs");
    QTest::newRow("link to a kernel file") << "ln -s /proc/self/status p" << QByteArray("p")
                                           << S::KernelFile << QStringLiteral("procfs");
}

void TestSettingsFileReader::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, path);
    QFETCH(SettingsFileReader::Status, status);
    QFETCH(QString, reason);
    QVERIFY(shell(dir->path(), setup));
    if (!path.isEmpty() && !path.startsWith('/'))
        path = at(path.constData());
    const SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    QCOMPARE(result.status, status);
    QCOMPARE(result.reason, reason);
    QVERIFY(result.bytes.isEmpty());
    // What stood there is recorded, so that a save asks before it acts on it.
    if (status == SettingsFileReader::Status::KernelFile
        || status == SettingsFileReader::Status::NotRegular)
        QVERIFY(result.file.existed());
}

void TestSettingsFileReader::sizeIsCheckedBeforeReading()
{
    // A 3 GB sparse file: refused from its size alone, without a byte read.
    const QByteArray path = at("sparse.cfg");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, off_t(3) * 1024 * 1024 * 1024), 0);
    ::close(fd);
    const long before = peakKilobytes();
    SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    QCOMPARE(result.status, SettingsFileReader::Status::TooLarge);
    QVERIFY(result.bytes.isEmpty());
    QVERIFY2(peakKilobytes() - before < 100 * 1024, "the file was read");
    QVERIFY(result.file.existed());
    QCOMPARE(changeNow(result.file, path), FileSnapshot::Change::None);

    // The limit is the caller's, and a file exactly that large is still read.
    QVERIFY(writeFile(path, "0123456789"));
    QCOMPARE(SettingsFileReader::read(path, 9).status, SettingsFileReader::Status::TooLarge);
    QCOMPARE(SettingsFileReader::read(path, 10).bytes, QByteArray("0123456789"));
}

void TestSettingsFileReader::machineMemoryBoundsTheLoad()
{
    // What the system says, found another way than the reader's.
    struct sysinfo info
    {
    };
    QCOMPARE(::sysinfo(&info), 0);
    QCOMPARE(SettingsFileReader::machineMemory(), qint64(info.totalram) * info.mem_unit);

    // A machine of 64 MiB takes files of up to 16 MiB; past that a sparse file is refused
    // from its size alone, and one at the bound is read.
    const qint64 memory = qint64(64) << 20;
    const qint64 bound = SettingsFormat::largestLoadable(memory);
    QCOMPARE(bound, memory / 4);
    const QByteArray path = at("sparse.cfg");
    QVERIFY(makeSparse(path, bound + 1));
    const long before = peakKilobytes();
    const SettingsFileReader::Result refused = SettingsFileReader::read(path, bound);
    QCOMPARE(refused.status, SettingsFileReader::Status::TooLarge);
    QVERIFY(refused.bytes.isEmpty());
    QVERIFY2(peakKilobytes() - before < 4 * 1024, "the file was read");
    QVERIFY(makeSparse(path, bound));
    const SettingsFileReader::Result read = SettingsFileReader::read(path, bound);
    QCOMPARE(read.status, SettingsFileReader::Status::Read);
    QCOMPARE(read.bytes.size(), bound);
}

void TestSettingsFileReader::failedReadKeepsWhatWasThere()
{
    // A regular file whose read() itself fails (a bad disk, made here by the preloaded fault
    // library): it is there, and a save must not call it new.
    const QByteArray path = at("bad-disk.cfg");
    QVERIFY(writeFile(path, "S.a=1\n"));
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", PREFPAD_WRITE_FAULTS);
    environment.insert("PREFPAD_FAULT_READ_EIO", QString::fromLocal8Bit(path));
    helper.setProcessEnvironment(environment);
    helper.start(QCoreApplication::applicationFilePath(),
                 { helperOption, QString::fromLocal8Bit(path) });
    QVERIFY(helper.waitForFinished(60000));
    if (!helper.readAllStandardError().contains("fault: a read failed"))
        QSKIP("the fault library could not be preloaded here");
    const QByteArray expected = QByteArray::number(int(SettingsFileReader::Status::Unreadable))
        + " 1 " + QString::fromLocal8Bit(std::strerror(EIO)).toLocal8Bit();
    QCOMPARE(helper.readAllStandardOutput(), expected);
}

void TestSettingsFileReader::changeOnDisk_data()
{
    // Each change is made by another program (a shell) between the read and the check.
    QTest::addColumn<QString>("before"); // makes the file "s.cfg" before it is read
    QTest::addColumn<QString>("change");
    QTest::addColumn<FileSnapshot::Change>("expected");

    using C = FileSnapshot::Change;
    const QString file = "printf 'S.a=1\\n' > s.cfg";
    QTest::newRow("untouched") << file << "" << C::None;
    QTest::newRow("only read") << file << "cat s.cfg > /dev/null" << C::None;
    QTest::newRow("appended") << file << "printf 'S.b=2\\n' >> s.cfg" << C::Modified;
    QTest::newRow("same size, time put back")
        << file << "touch -r s.cfg t; printf 'S.a=2\\n' > s.cfg; touch -r t s.cfg" << C::Modified;
    QTest::newRow("same bytes, new time") << file << "touch -d '2001-01-01' s.cfg" << C::Modified;
    QTest::newRow("replaced by rename")
        << file << "printf 'S.a=1\\n' > n; mv n s.cfg" << C::Replaced;
    QTest::newRow("deleted") << file << "rm s.cfg" << C::Deleted;
    QTest::newRow("created") << ""
                             << "printf 'S.a=1\\n' > s.cfg" << C::Created;
    QTest::newRow("still missing") << ""
                                   << "" << C::None;
    QTest::newRow("link planted to it")
        << file << "mv s.cfg real; ln -s real s.cfg" << C::LinkChanged;
    QTest::newRow("link planted where nothing was") << ""
                                                    << "ln -s /etc/passwd s.cfg" << C::LinkChanged;
    QTest::newRow("link re-pointed to a copy") << "printf 'S.a=1\\n' > a; cp a b; ln -s a s.cfg"
                                               << "ln -sfn b s.cfg" << C::LinkChanged;
    QTest::newRow("link kept, target changed") << "printf 'S.a=1\\n' > a; ln -s a s.cfg"
                                               << "printf 'S.a=22\\n' > a" << C::Modified;
    QTest::newRow("folder in its place") << file << "rm s.cfg; mkdir s.cfg" << C::Replaced;
}

void TestSettingsFileReader::changeOnDisk()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(FileSnapshot::Change, expected);
    QVERIFY(shell(dir->path(), before));
    const QByteArray path = at("s.cfg");
    const SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    QVERIFY(result.status == SettingsFileReader::Status::Read
            || result.status == SettingsFileReader::Status::Missing);
    QVERIFY(shell(dir->path(), change));
    QCOMPARE(changeNow(result.file, path), expected);
}

void TestSettingsFileReader::fingerprintSamplesLargeFiles()
{
    // The fingerprint sees a change in the first, the last and sampled blocks of a large file
    // whose size and time were kept, and reads no more than those blocks.
    const QByteArray path = at("large.cfg");
    QByteArray bytes(10 * 1024 * 1024, 'a');
    QVERIFY(writeFile(path, bytes));
    const SettingsFileReader::Result result = SettingsFileReader::read(path, noLimit);
    QCOMPARE(result.status, SettingsFileReader::Status::Read);
    struct stat st;
    QCOMPARE(::stat(path.constData(), &st), 0);
    for (const qsizetype offset : { qsizetype(0), bytes.size() - 1 }) {
        QByteArray changed = bytes;
        changed[offset] = 'b';
        QVERIFY(writeFile(path, changed));
        const timespec times[2] = { st.st_atim, st.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        QCOMPARE(changeNow(result.file, path), FileSnapshot::Change::Modified);
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        QCOMPARE(changeNow(result.file, path), FileSnapshot::Change::None);
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], helperOption) == 0)
        return readHelper(argv[2]);
    QCoreApplication app(argc, argv);
    TestSettingsFileReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfilereader.moc"
