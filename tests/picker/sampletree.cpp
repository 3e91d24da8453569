/*
 * Builds the sample tree on disk with raw system calls, and states what the picker should list for
 * it. The entries made in create and the rows in listing describe the same tree, so a change to
 * one needs the other.
 */
#include "sampletree.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SampleTree {

// 0xff and 0xfe occur nowhere in UTF-8, and 0xe9 opens a sequence that is not completed here.
const QByteArray badName("bad\xff.txt");
const QByteArray badFolder("dir\xff\xfe");
const QByteArray badInner("caf\xe9");

namespace {

bool makeFile(const QByteArray &path)
{
    // Created byte for byte: the names are not all valid UTF-8.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

bool makeFolder(const QByteArray &path)
{
    return mkdir(path.constData(), 0755) == 0;
}

bool makeLink(const char *target, const QByteArray &path)
{
    return symlink(target, path.constData()) == 0;
}

} // namespace

bool create(const QString &root)
{
    const QByteArray r = QFile::encodeName(root) + '/';
    // Each folder precedes its contents, and the chain stops at the first failure, leaving what
    // was already made.
    return makeFile(r + "notes.txt") && makeFile(r + ".hidden") && makeFolder(r + "Alpha")
        && makeFile(r + "Alpha/a.txt") && makeFolder(r + "Alpha/inner")
        && makeFile(r + "Alpha/inner/deep.txt") && makeFolder(r + "beta")
        && makeFile(r + "beta/b.txt") && makeFolder(r + "empty") && makeLink("Alpha", r + "linkdir")
        && makeLink("notes.txt", r + "linkfile") && makeLink("missing", r + "dangling")
        && mkfifo((r + "fifo").constData(), 0644) == 0 && makeFile(r + badName)
        && makeFolder(r + badFolder) && makeFile(r + badFolder + '/' + badInner);
}

void removeUndecodable(const QString &root)
{
    const QByteArray r = QFile::encodeName(root) + '/';
    unlink((r + badName).constData());
    // The inner file goes first, since rmdir takes only an empty folder. Results are ignored, so a
    // partly built tree is accepted too.
    unlink((r + badFolder + '/' + badInner).constData());
    rmdir((r + badFolder).constData());
}

QStringList listing(bool dirsOnly)
{
    // Each byte that is not UTF-8 shows as the lone surrogate 0xdc00 + byte.
    const QString folder = QStringView(u"dir\xdcff\xdcfe|Directory").toString();
    // Here linkdir counts as a directory because its target is one; in the full listing it is a
    // symbolic link. The links to a file and to nothing drop out.
    if (dirsOnly) {
        return { "Alpha|Directory", "beta|Directory", folder, "empty|Directory",
                 "linkdir|Directory" };
    }
    return { ".hidden|File",
             "Alpha|Directory",
             QStringView(u"bad\xdcff.txt|File").toString(),
             "beta|Directory",
             "dangling|Symbolic Link",
             folder,
             "empty|Directory",
             "fifo|Special",
             "linkdir|Symbolic Link",
             "linkfile|Symbolic Link",
             "notes.txt|File" };
}

} // namespace SampleTree
