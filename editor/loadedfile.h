#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

// What stood at the settings path when it was read (or written): enough to
// tell at the next save whether the file on disk is still that one.
class LoadedFile
{
public:
    enum class Change {
        None,
        Modified, // same file, other bytes, size or time
        Replaced, // another file now has the name
        Deleted,
        Created, // there was no file, now there is one
        LinkChanged, // the name became, stopped being or now is another symbolic link
    };

    // Nothing was at the path.
    static LoadedFile missing(const QByteArray &path);
    // The file that stat describes, whose bytes are data; path is how it was named.
    static LoadedFile of(const QByteArray &path, const struct stat &st, const char *data,
                         qint64 size);
    // A file that is there but whose bytes were not read.
    static LoadedFile unread(const QByteArray &path, const struct stat &st);

    Change changeOnDisk(const QByteArray &path) const;

    bool existed() const { return exists; }

    // A cheap fingerprint: the size and a few blocks spread over the file, so
    // that checking it again reads only those blocks.
    static quint64 fingerprint(const char *data, qint64 size);

private:
    static QByteArray linkOf(const QByteArray &path);

    bool exists = false;
    QByteArray link; // what the path itself held as a symbolic link; empty if it was none
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // regular file, folder...
    qint64 size = 0;
    qint64 mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool printed = false;
    quint64 print = 0;
};
