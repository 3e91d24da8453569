/*
 * Sets up a file with a given owner, mode, links or attributes, saves new bytes over it through
 * the writer, and compares the file system's account of it before and after. The table-driven
 * tests get their setup as shell commands from their data slots and take the first account only
 * once that setup has run. Saves by replacement and saves in place are both covered, and the
 * expected route is part of each row. The last test deletes the file between reading and saving,
 * so the snapshot from the read has to carry the old access rights.
 */
#include "settingsfilereader.h"
#include "settingsfilewriter.h"
#include "testcalls.h"
#include "writerfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// What a save keeps of the file besides its bytes: mode, owner, group, links, ACL, attributes.
class TestWriterKeeps : public WriterFixture
{
    Q_OBJECT

private slots:
    void keepsMode();
    void metadataKept_data();
    void metadataKept();
    void deletedFileMadeAnew_data();
    void deletedFileMadeAnew();
};

void TestWriterKeeps::keepsMode()
{
    const QString path = dir->filePath("settings.ini");
    QVERIFY(writeFile(path, "old\n"));
    // With the common umask of 022 a file made as 0666 comes out as 0644, so 0604 shows that the
    // mode was carried over.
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

void TestWriterKeeps::metadataKept_data()
{
    QTest::addColumn<QString>("setup"); // shell command in the folder, after s.cfg is made
    QTest::addColumn<bool>("inPlace");
    // Compared whole with inPlaceBecause; empty for rows saved by a replace.
    QTest::addColumn<QString>("because");

    QTest::newRow("set-user-ID 4755") << "chmod 4755 s.cfg" << false << QString();
    QTest::newRow("set-group-ID 2644") << "chmod 2644 s.cfg" << false << QString();
    QTest::newRow("sticky 1644") << "chmod 1644 s.cfg" << false << QString();
    QTest::newRow("no permissions 0000") << "chmod 0000 s.cfg" << false << QString();
    // chown comes first because Linux clears the set-user-ID bit of an executable file when its
    // owner changes: 4750 would end as 0750.
    QTest::newRow("another user's, set-user-ID")
        << "chown 65534:65534 s.cfg; chmod 4750 s.cfg" << false << QString();
    QTest::newRow("ACL") << "setfacl -m u:65534:rw,g:65534:r s.cfg" << false << QString();
    // user.empty has no value, so a copy that passes over zero-length attributes would lose it.
    QTest::newRow("extended attributes")
        << "setfattr -n user.origin -v handset s.cfg; setfattr -n user.empty s.cfg" << false
        << QString();
    // s.cfg exists before the default ACL is set and so has no entry for 65534, but a new file
    // made in this folder inherits one.
    QTest::newRow("folder's default ACL not taken on")
        << "setfacl -d -m u:65534:rwx ." << false << QString();
    // Renaming a new file over s.cfg would leave the other name on the old inode with the old
    // bytes.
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

void TestWriterKeeps::metadataKept()
{
    QFETCH(QString, setup);
    QFETCH(bool, inPlace);
    QFETCH(QString, because);
    if (::geteuid() != 0)
        QSKIP("needs root to give files to other users");
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "old\n"));
    // Setup commands must print nothing, since any output fails the row here.
    QCOMPARE(shell(dir->path(), setup), QByteArray());
    const QByteArray before = shell(dir->path(), describe);
    // Without this check, a description that failed the same way twice would compare equal and
    // pass.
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
        // The first check compares everything from the first newline on, the second the first line
        // up to its last space. Only the last word of that line, which differs with the new inode,
        // is left out.
        QCOMPARE(after.mid(after.indexOf('\n')), before.mid(before.indexOf('\n')));
        QCOMPARE(after.left(after.lastIndexOf(' ', after.indexOf('\n'))),
                 before.left(before.lastIndexOf(' ', before.indexOf('\n'))));
    }
    // The snapshot returned by the save has to match the finished file, with its metadata already
    // in place.
    QCOMPARE(changeNow(result.written, QFile::encodeName(path)), FileSnapshot::Change::None);
    QStringList expected = { "s.cfg" };
    if (inPlace)
        expected.prepend("other");
    QCOMPARE(entries(dir->path()), expected); // no temporary file, no backup left
}

void TestWriterKeeps::deletedFileMadeAnew_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("root's, 0600") << "chmod 0600 s.cfg";
    // The ACL is set after chmod, because on a file with an ACL chmod changes the mask instead of
    // the owning group's entry.
    QTest::newRow("another user's, 0640, with an ACL")
        << "chown 65534:65534 s.cfg; chmod 0640 s.cfg; setfacl -m u:1:r s.cfg";
}

// A file deleted while prefpad had it open is made anew with the owner, group, mode and ACL
// it had when it was read, not the folder's defaults.
void TestWriterKeeps::deletedFileMadeAnew()
{
    QFETCH(QString, setup);
    if (::geteuid() != 0)
        QSKIP("needs root to give files to other users");
    const QString path = dir->filePath("s.cfg");
    QVERIFY(writeFile(path, "S.psk=hunter2\n"));
    QCOMPARE(shell(dir->path(), setup), QByteArray());
    // No inode number is printed, as the file made anew may have another one.
    const char access[] = "stat -c '%a %u %g' s.cfg; getfacl -cp s.cfg";
    const QByteArray before = shell(dir->path(), access);
    // Read before the removal: afterwards read.file is all that the save is given about the old
    // owner, mode and ACL.
    const SettingsFileReader::Result read
        = SettingsFileReader::read(QFile::encodeName(path), 1 << 20);
    QVERIFY(QFile::remove(path));
    const SettingsFileWriter::Result result
        = writeBytes(QFile::encodeName(path), "S.psk=\n", read.file);
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(readAll(path), QByteArray("S.psk=\n"));
    QCOMPARE(shell(dir->path(), access), before);
}

int main(int argc, char **argv)
{
    return writerSuiteMain<TestWriterKeeps>(argc, argv);
}

#include "tst_writerkeeps.moc"
