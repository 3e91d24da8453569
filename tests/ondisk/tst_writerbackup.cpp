#include "settingsfilewriter.h"
#include "writerfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The backup of a write in place: what it holds, whose it is, and the state folder it goes to
// when the file's own folder refuses it.
class TestWriterBackup : public WriterFixture
{
    Q_OBJECT

private slots:
    void backupBelongsToTheFilesOwner();
    void stateFolder_data();
    void stateFolder();
    void faultsWhileWriting_data();
    void faultsWhileWriting();
    void backupGetsTheFilesAccess();
    void stateFolderJudged_data();
    void stateFolderJudged();
};

void TestWriterBackup::backupBelongsToTheFilesOwner()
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

void TestWriterBackup::stateFolder_data()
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

void TestWriterBackup::stateFolder()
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

void TestWriterBackup::faultsWhileWriting_data()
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
void TestWriterBackup::faultsWhileWriting()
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

void TestWriterBackup::backupGetsTheFilesAccess()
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

void TestWriterBackup::stateFolderJudged_data()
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
void TestWriterBackup::stateFolderJudged()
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
    return writerSuiteMain<TestWriterBackup>(argc, argv);
}

#include "tst_writerbackup.moc"
