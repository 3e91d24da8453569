#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

#include <vector>

struct WalkedPath;

// What stood at the settings path at one moment (when it was read, written, or found in the
// way of a save): enough to tell at the next save whether the file on disk is still that one.
class FileSnapshot
{
public:
    enum class Change {
        None,
        Modified, // same file, other bytes, size or time
        Replaced, // another file now has the name
        Deleted,
        Created, // there was no file, now there is one
        LinkChanged, // the name became, stopped being or now is another symbolic link
        Moved, // the path leads into another folder than it did
    };

    // Nothing was at the walked path.
    static FileSnapshot missing(const WalkedPath &walked);
    // The walked file, whose bytes are data; st describes them.
    static FileSnapshot of(const WalkedPath &walked, const struct stat &st, const char *data,
                           qint64 size);
    // A file that is there but whose bytes were not read.
    static FileSnapshot unread(const WalkedPath &walked, const struct stat &st);
    // What stands in the walked folder now: st, or nothing when null, with a fingerprint read
    // through readFd when that is valid.
    static FileSnapshot found(const WalkedPath &walked, const struct stat *st, int readFd);

    // What changed between this record and what a walk just made found: st is the walked file's
    // fstat now, or null when nothing is there; readFd a descriptor to read the sampled blocks
    // through, or -1.
    Change changeFrom(const WalkedPath &walked, const struct stat *st, int readFd) const;

    bool existed() const { return exists; }
    // Who the file belonged to and who could reach it, as it was seen: what a file deleted
    // since is made anew with.
    mode_t mode() const { return permissions; }
    uid_t owner() const { return ownerId; }
    gid_t group() const { return groupId; }
    const QByteArray &acl() const { return accessAcl; }

    // A cheap fingerprint: the size and a few blocks spread over the file, so
    // that checking it again reads only those blocks.
    static quint64 fingerprint(const char *data, qint64 size);

    // What the fingerprint of a file of a known size samples, taken from its bytes as they go
    // by in order: a file written in pieces is fingerprinted without standing whole in memory.
    class Sampler
    {
    public:
        explicit Sampler(qint64 size);
        void take(const char *data, qint64 length); // the bytes after those taken so far
        quint64 fingerprint() const;

    private:
        qint64 size;
        qint64 at = 0;
        std::vector<qint64> starts;
        std::vector<char> blocks; // each sampled block's bytes, one after another
    };
    // The walked file, whose bytes sampler took; st describes them.
    static FileSnapshot of(const WalkedPath &walked, const struct stat &st, const Sampler &sampler);

private:
    void setFolder(const WalkedPath &walked);

    bool exists = false;
    QByteArray link; // what the path itself held as a symbolic link; empty if it was none
    bool folderKnown = false;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // regular file, folder...
    mode_t permissions = 0600;
    uid_t ownerId = 0;
    gid_t groupId = 0;
    QByteArray accessAcl;
    qint64 size = 0;
    qint64 mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool hasContentFingerprint = false; // false for a file that was there but not read
    quint64 contentFingerprint = 0;
};
