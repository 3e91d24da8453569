#include "sampletree.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SampleTree {

const QByteArray badName("bad\xff.txt");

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
    return makeFile(r + "notes.txt") && makeFile(r + ".hidden") && makeFolder(r + "Alpha")
        && makeFile(r + "Alpha/a.txt") && makeFolder(r + "Alpha/inner")
        && makeFile(r + "Alpha/inner/deep.txt") && makeFolder(r + "beta")
        && makeFile(r + "beta/b.txt") && makeFolder(r + "empty") && makeLink("Alpha", r + "linkdir")
        && makeLink("notes.txt", r + "linkfile") && makeLink("missing", r + "dangling")
        && mkfifo((r + "fifo").constData(), 0644) == 0 && makeFile(r + badName);
}

void removeUndecodable(const QString &root)
{
    unlink((QFile::encodeName(root) + '/' + badName).constData());
}

QStringList listing(bool dirsOnly)
{
    if (dirsOnly) {
        return { "Alpha|Directory", "beta|Directory", "empty|Directory", "linkdir|Directory" };
    }
    return { ".hidden|File",   "Alpha|Directory",        QString::fromUtf8("bad\uFFFD.txt|File"),
             "beta|Directory", "dangling|Symbolic Link", "empty|Directory",
             "fifo|Special",   "linkdir|Symbolic Link",  "linkfile|Symbolic Link",
             "notes.txt|File" };
}

} // namespace SampleTree
