/*
 * Exercises the writer either in the test's own process, through saveTo, or in a child process,
 * where another user, a file size limit or preloaded faults apply without touching the test
 * itself. The child lands in writeHelper, which prints seven lines; runHelper takes them back by
 * position, so the two must change together. The other functions prepare and inspect files and
 * mount or fill small disks. Those mounts must be gone before the test's folder is removed, which
 * cleanup sees to.
 */
#include "writerfixture.h"

#include "settingsfilereader.h"
#include "testcalls.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void WriterFixture::init()
{
    // Assigning the new folder destroys the one before it, and with it the files the previous test
    // left.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void WriterFixture::cleanup()
{
    // Whatever a test mounted goes before its folder does.
    shell(dir->path(),
          "! mountpoint -q small || umount small; ! mountpoint -q s.cfg || umount s.cfg");
}

bool saveTo(const QString &path, const QByteArray &bytes, QString *reason)
{
    // The reason is assigned on success too, so a caller never reads the text of an earlier save.
    const SettingsFileWriter::Result result = writeBytes(QFile::encodeName(path), bytes);
    *reason = result.reason;
    return result.ok;
}

QString causeText(const SaveCause &cause)
{
    return QStringLiteral("%1 %2 %3").arg(int(cause.kind)).arg(int(cause.call)).arg(cause.error);
}

namespace {

const char *holdsName(SettingsFileWriter::Holds holds)
{
    // There is no default label, so a compiler can warn when a new enumerator is left out.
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

} // namespace

int writeHelper(int argc, char **argv)
{
    SettingsFileWriter::removeTemporaryOnSignals();
    const QByteArray path = argv[2];
    // The size arrives as decimal text; text that is no number becomes 0 and asks for an empty
    // file.
    const qsizetype size = QByteArray(argv[3]).toLongLong();
    std::optional<FileSnapshot> expected;
    if (qEnvironmentVariableIsSet("PREFPAD_HELPER_EXPECT"))
        expected = SettingsFileReader::read(path, qint64(1) << 40).file;
    // For size 4 the sink gets "n" and then "nnn". The second buffer is allocated after the first
    // byte has been handed over, so an allocation failure there strikes in the middle of a write.
    // Size 0 never calls the sink, which also keeps size - 1 from going negative.
    const SettingsFileWriter::Result result = SettingsFileWriter::write(
        path,
        [size](const ByteSink &sink) {
            if (size == 0)
                return true;
            const QByteArray rest(size - 1, 'n');
            return sink("n", 1) && sink(rest.constData(), rest.size());
        },
        expected, argc > 4 ? QByteArray(argv[4]) : QByteArray());
    // An empty value still takes its line, since a missing one would shift all that follow it.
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
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir)
{
    // Hidden and System bring in dot files, dangling links and FIFOs, so a leftover of these kinds
    // shows up in a comparison.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // lstat describes a symbolic link itself, not its target. The value includes the file type
    // bits, as in 0100644 for a regular file, and 0 means the lookup failed.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

HelperResult runHelper(QProcess &process, const QString &program, QStringList arguments)
{
    process.start(program, arguments);
    HelperResult result;
    // A child that does not start, crashes or runs over 60 seconds leaves the default exitCode of
    // -1, distinct from the helper's own 0 and 1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    // value() yields an empty string for a line that was not printed, so short output cannot index
    // out of range.
    result.reason = lines.value(0);
    result.inPlaceBecause = lines.value(1);
    result.holds = lines.value(2);
    result.backupPath = lines.value(3);
    result.leadsTo = lines.value(4);
    result.cause = lines.value(5);
    result.passedOver = lines.value(6);
    return result;
}

HelperResult writeAsNobody(const QString &dir, const QString &path, const QString &size,
                           const QString &stateHome, const QString &home)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString helper = dir + "/helper";
    // QFile::copy does not overwrite, so a file already named helper in dir makes this return -1.
    if (setpriv.isEmpty() || !QFile::copy(QCoreApplication::applicationFilePath(), helper))
        return {};
    // Backups of a write in place go to a state folder that user owns.
    QTemporaryDir state;
    // Giving the folder away takes privilege; without it the result is exitCode -1. The folder
    // vanishes on return, so a test that wants to look at the backup must pass its own stateHome.
    if (!state.isValid() || ::chown(QFile::encodeName(state.path()).constData(), 65534, 65534) != 0)
        return {};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", stateHome.isEmpty() ? state.path() : stateHome);
    if (!home.isEmpty())
        environment.insert("HOME", home);
    process.setProcessEnvironment(environment);
    // Clearing the supplementary groups matters as much as the ids: the child would otherwise keep
    // access through the caller's groups.
    HelperResult result = runHelper(
        process, setpriv,
        { "--reuid=65534", "--regid=65534", "--clear-groups", helper, helperOption, path, size });
    QFile::remove(helper);
    if (result.exitCode >= 126) // setpriv could not run the helper
        result.exitCode = -1;
    return result;
}

HelperResult writeUnderSizeLimit(const QString &path, int size, rlim_t limit)
{
    QProcess process;
    // This runs in the child between fork and exec, so the test process keeps its own limit. The
    // ignored signal and the limit both survive the exec, and the pipe that carries the report is
    // not subject to a file size limit.
    process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bytes { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &bytes);
    });
    return runHelper(process, QCoreApplication::applicationFilePath(),
                     { helperOption, path, QString::number(size) });
}

HelperResult writeWithFaults(const QStringList &environment, const QString &path,
                             const QString &size, const QString &stateDir)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("LD_PRELOAD", PREFPAD_WRITE_FAULTS);
    // Only the first "=" separates, so a value may contain more of them: "A=b=c" sets A to "b=c".
    for (const QString &setting : environment)
        variables.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(variables);
    QStringList arguments = { helperOption, path, size };
    if (!stateDir.isEmpty())
        arguments << stateDir;
    HelperResult result = runHelper(process, QCoreApplication::applicationFilePath(), arguments);
    // runHelper reads only standard output, so the fault messages are still waiting here.
    if (!process.readAllStandardError().contains("fault: "))
        result.exitCode = -1;
    return result;
}

QByteArray settingsOfSize(int size)
{
    QByteArray text;
    // Whole lines only, so the result may overshoot: "S.line0=old value" and its newline are 18
    // bytes, and a size of 20 gives two lines, 36 bytes.
    for (int line = 0; text.size() < size; ++line)
        text += "S.line" + QByteArray::number(line) + "=old value\n";
    return text;
}

QByteArray shell(const QString &dir, const QString &command)
{
    QProcess sh;
    sh.setWorkingDirectory(dir);
    // With -e the script stops at the first plain command that fails, and the exit code tells.
    sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-ec"), command });
    if (!sh.waitForFinished(60000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0)
        return "<failed: " + sh.readAllStandardError() + ">";
    return sh.readAllStandardOutput();
}

QString mountTmpfs(const QString &dir, int kilobytes)
{
    const QString point = dir + "/small";
    // Success prints nothing, while a failure returns "<failed: ...>", so empty output means
    // mounted. The name small is the one cleanup unmounts.
    if (!QDir().mkdir(point)
        || !shell(
                dir,
                QStringLiteral("mount -t tmpfs -o size=%1k tmpfs small 2>/dev/null").arg(kilobytes))
                .isEmpty())
        return QString();
    return point;
}

QString mountExt4(const QString &dir, int kilobytes)
{
    const QString point = dir + "/small";
    // No blocks are reserved for root and there is no journal to take space. The image's name can
    // go once mounted, because the loop device holds the file open until the unmount.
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

bool fillLeaving(const QString &folder, int kilobytes)
{
    const int fd = ::open(QFile::encodeName(folder + "/fill").constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
    struct stat st;
    // errno still belongs to the write that ended the loop, so it is tested before any other call.
    // Only a full disk counts. With 1048576 bytes written and 64 kilobytes to free, the file is
    // cut to 983040; asking for more than it holds cuts it to 0.
    const bool ok = errno == ENOSPC && ::fstat(fd, &st) == 0
        && ::ftruncate(fd, qMax<off_t>(0, st.st_size - off_t(kilobytes) * 1024)) == 0
        && ::fsync(fd) == 0;
    // The descriptor is closed whatever ok says, and the fill file stays behind to keep the space
    // taken.
    return ::close(fd) == 0 && ok;
}
