#pragma once

#include "filesnapshot.h"
#include "settingsfilewriter.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/types.h>

// What the writer's suites share: a fresh folder for each test, emptied of what it mounted,
// and the helper process each suite's binary also is.
class WriterFixture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    std::unique_ptr<QTemporaryDir> dir;
};

inline constexpr char helperOption[] = "--write-helper";

// The writer by a path in the system's own encoding; reason gets the failure's words.
bool saveTo(const QString &path, const QByteArray &bytes, QString *reason);

// A cause as one line: kind, call and errno, for a helper to print and a test to compare.
QString causeText(const SaveCause &cause);

using Kind = SaveCause::Kind;
using Call = SaveCause::Call;

// Run as "<test> --write-helper <path> <size> [<state folder>]": writes size bytes and prints
// the reason, then on lines of their own why the file was written in place (if it was), what
// the file holds after a failure, where its backup is kept and where the path now leads.
// The bytes after the first are made while the file is written, as the encoder makes them.
// With PREFPAD_HELPER_EXPECT set, it reads the file first and expects what it read.
int writeHelper(int argc, char **argv);

QByteArray readAll(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
QStringList entries(const QString &dir);
mode_t modeOf(const QString &path);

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

HelperResult runHelper(QProcess &process, const QString &program, QStringList arguments);

// Writes size bytes to path as the unprivileged user 65534, through a copy of
// this binary in dir (which must let that user in); exitCode -1 if that cannot be done.
HelperResult writeAsNobody(const QString &dir, const QString &path, const QString &size = "4",
                           const QString &stateHome = QString(), const QString &home = QString());

// The helper writes size bytes to path in a child that may make files of at most limit
// bytes and gets EFBIG, not a signal, beyond.
HelperResult writeUnderSizeLimit(const QString &path, int size, rlim_t limit);

// The helper writes size bytes to path with the fault library preloaded and environment set
// (NAME=VALUE each); exitCode -1 when the library could not be preloaded or did not strike.
HelperResult writeWithFaults(const QStringList &environment, const QString &path,
                             const QString &size, const QString &stateDir = QString());

// Settings lines to at least size bytes.
QByteArray settingsOfSize(int size);

// Runs a shell command in dir; its output, or "<failed>".
QByteArray shell(const QString &dir, const QString &command);

// Everything of the file but its bytes: mode, owner, group, links, ACL and extended attributes.
inline constexpr char describe[]
    = "stat -c '%a %u %g %h %i' s.cfg; getfacl -cp s.cfg; getfattr -hd -m- s.cfg";

// A tmpfs of the given size at a new folder in dir, or an empty path when mounting is not allowed.
QString mountTmpfs(const QString &dir, int kilobytes);

// A fresh ext4 of the given size, loop-mounted at a new folder in dir, or an empty path when
// that is not allowed. ext4 keeps what a failed fallocate reserved; tmpfs gives it back.
QString mountExt4(const QString &dir, int kilobytes);

// Fills the disk under folder until no block is left, then frees about kilobytes of it.
bool fillLeaving(const QString &folder, int kilobytes);

// A writer suite's main: the helper when run as one, else the suite's tests.
template<typename Suite> int writerSuiteMain(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], helperOption) == 0)
        return writeHelper(argc, argv);
    QCoreApplication app(argc, argv);
    Suite test;
    return QTest::qExec(&test, argc, argv);
}

Q_DECLARE_METATYPE(FileSnapshot::Change)
Q_DECLARE_METATYPE(SaveCause)
