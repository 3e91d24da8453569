#include "settingsfilereader.h"
#include "settingsfilewriter.h"
#include "testcalls.h"
#include "writerfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The walk of the path: links planted by others, changes made after the read or during the
// save, the kernel's own links, and paths past PATH_MAX.
class TestWriterPathWalk : public WriterFixture
{
    Q_OBJECT

private slots:
    void plantedLink_data();
    void plantedLink();
    void checkedWhereItActs_data();
    void checkedWhereItActs();
    void pathChangesWhileSaving_data();
    void pathChangesWhileSaving();
    void kernelLinks_data();
    void kernelLinks();
    void pathPastPathMax();
};

void TestWriterPathWalk::plantedLink_data()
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

void TestWriterPathWalk::plantedLink()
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

void TestWriterPathWalk::checkedWhereItActs_data()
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

void TestWriterPathWalk::checkedWhereItActs()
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

void TestWriterPathWalk::pathChangesWhileSaving_data()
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
void TestWriterPathWalk::pathChangesWhileSaving()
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

void TestWriterPathWalk::kernelLinks_data()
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
void TestWriterPathWalk::kernelLinks()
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

void TestWriterPathWalk::pathPastPathMax()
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

int main(int argc, char **argv)
{
    return writerSuiteMain<TestWriterPathWalk>(argc, argv);
}

#include "tst_writerpathwalk.moc"
