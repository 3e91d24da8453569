/*
 * Resolves a path in user space, one component at a time, holding an O_PATH descriptor of the
 * current folder. Components wait on a stack; a symbolic link is judged, and its target's
 * components are then pushed on top of those still to come. The walk ends with the folder, the
 * final name and, if something is there, its descriptor and stat, or with an errno in error.
 * reopen later turns that descriptor into a readable or writable one and checks that it is still
 * the same file.
 */
#include "pathwalk.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// How many symbolic links are followed before giving up, as the kernel does.
constexpr int maxLinkHops = 40;

struct Component
{
    QByteArray name;
    bool original = false; // the path's own last component, not one a link brought in
};

// Pushes text's components onto the stack so that the first is taken first; a text that
// ends in "/" names a folder, which "." at its end stands for.
void pushComponents(QList<Component> *stack, const QByteArray &text, bool lastIsOriginal)
{
    // Goes backwards because the stack is taken from its end: "a//b/" is pushed as ".", "b", "a".
    // The empty parts that leading or doubled slashes leave are skipped.
    QList<QByteArray> parts = text.split('/');
    if (text.endsWith('/'))
        parts.last() = ".";
    bool last = true;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (parts[i].isEmpty())
            continue;
        stack->append({ parts[i], last && lastIsOriginal });
        last = false;
    }
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // Works on the text alone. For "..", "/a/b" becomes "/a", "/a" becomes "/" and "./b" becomes
    // "."; where there is no name to cut, as in "." or "./..", another "/.." is added.
    if (name != "..")
        return folder.endsWith('/') ? folder + name : folder + "/" + name;
    if (folder == "/")
        return folder;
    if (folder == "." || folder == ".." || folder.endsWith("/.."))
        return folder + "/..";
    const qsizetype slash = folder.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".")
        : slash == 0 ? QByteArrayLiteral("/")
                     : folder.left(slash);
}

bool onFileSystem(int fd, long type)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && long(fs.f_type) == type;
}

} // namespace

bool isPlantedLink(const struct stat &folder, const struct stat &link)
{
    // In a folder of mode 01777 owned by user 0, user 1000 follows links owned by 0 or 1000, but
    // not one owned by 1001.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

QString plantedLinkText(bool last)
{
    return last
        ? QStringLiteral("it is a symbolic link that another user put in a folder open to everyone")
        : QStringLiteral("its path leads through a symbolic link that another user put "
                         "in a folder open to everyone");
}

WalkedPath walkPath(const QByteArray &path)
{
    WalkedPath walked;
    if (path.isEmpty()) {
        walked.error = ENOENT;
        return walked;
    }
    // Makes a folder the current one and adds it to the trail. On failure the current folder stays
    // as it was, and errno tells the caller why.
    auto enter = [&](UniqueFd folder) {
        struct stat st;
        if (!folder.isValid() || ::fstat(folder.get(), &st) != 0)
            return false;
        walked.trail.append({ st.st_dev, st.st_ino });
        walked.folder = std::move(folder);
        return true;
    };
    // Used for the start and again for each absolute link target; the components still on the
    // stack are kept.
    auto restart = [&](bool absolute) {
        walked.folderPath = absolute ? QByteArrayLiteral("/") : QByteArrayLiteral(".");
        return enter(
            UniqueFd(::open(walked.folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
    };
    if (!restart(path.startsWith('/'))) {
        walked.error = errno;
        return walked;
    }
    QList<Component> stack;
    pushComponents(&stack, path, true);
    int hops = 0;
    while (!stack.isEmpty()) {
        const Component part = stack.takeLast();
        const bool last = stack.isEmpty();
        if (part.name == "." && !last)
            continue;
        // A path ending in ".", ".." or "/" names a folder, never a file, so the walk stops with
        // EISDIR. A ".." further up is opened like any other name.
        if (part.name == "." || (part.name == ".." && last)) {
            walked.error = EISDIR;
            return walked;
        }
        // With O_PATH and O_NOFOLLOW a symbolic link is itself opened, not its target, so it can
        // be examined first.
        UniqueFd next(
            ::openat(walked.folder.get(), part.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!next.isValid() || ::fstat(next.get(), &st) != 0) {
            // Only the last component may be missing, and error then stays 0. This holds for a
            // dangling link too: name and folder are then those its target would have.
            if (errno == ENOENT && last) {
                walked.name = part.name; // nothing there: a new file
                return walked;
            }
            walked.error = errno;
            return walked;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat folder;
            if (++hops > maxLinkHops) {
                walked.error = ELOOP;
                return walked;
            }
            // The link is judged by the folder it lies in, before its text is read or followed.
            if (::fstat(walked.folder.get(), &folder) != 0) {
                walked.error = errno;
                return walked;
            }
            if (isPlantedLink(folder, st)) {
                walked.planted = true;
                walked.plantedLast = part.original;
                walked.error = EACCES;
                return walked;
            }
            char buffer[PATH_MAX];
            // The empty name reads the link already open at next, so the text belongs to the very
            // link that was judged, even if the name has changed since.
            const ssize_t n = ::readlinkat(next.get(), "", buffer, sizeof buffer);
            if (n < 0) {
                walked.error = errno;
                return walked;
            }
            const QByteArray target(buffer, qsizetype(n));
            // Components from a target are not marked original, so in a chain of links only the
            // first one's text is recorded.
            if (part.original)
                walked.link = target;
            // Opened again without O_NOFOLLOW, so the kernel resolves it; next and st then
            // describe the target, and the walk goes on below as for an ordinary entry.
            if (onFileSystem(walked.folder.get(), PROC_SUPER_MAGIC)) {
                // Its text may name another file in this root, or none ("pipe:[...]").
                next.reset(
                    ::openat(walked.folder.get(), part.name.constData(), O_PATH | O_CLOEXEC));
                if (!next.isValid() || ::fstat(next.get(), &st) != 0) {
                    walked.error = errno;
                    return walked;
                }
                walked.kernelLink = last;
            } else {
                if (target.startsWith('/') && !restart(true)) {
                    walked.error = errno;
                    return walked;
                }
                // The target goes on top of what is left: in "a/b/c" with b a link to "x/y", the
                // walk goes on with x, y, then c. A relative target starts from the link's own
                // folder, which is still the current one.
                pushComponents(&stack, target, false);
                continue;
            }
        }
        if (last) {
            walked.name = part.name;
            walked.file = std::move(next);
            walked.st = st;
            return walked;
        }
        // More components follow, so this one has to be a folder.
        if (!S_ISDIR(st.st_mode)) {
            walked.error = ENOTDIR;
            return walked;
        }
        if (!enter(std::move(next))) {
            walked.error = errno;
            return walked;
        }
        walked.folderPath = joined(walked.folderPath, part.name);
    }
    walked.error = EISDIR; // a path of "/" alone
    return walked;
}

UniqueFd WalkedPath::reopen(int flags, bool *copiedUp) const
{
    // When nothing stood at the name, st is all zeros and the result is EINVAL.
    if (!file.isValid() || !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    flags |= O_CLOEXEC | O_NOCTTY;
    // Through the descriptor, so that what is opened is the inode already looked at.
    UniqueFd fd(::open(("/proc/self/fd/" + QByteArray::number(file.get())).constData(), flags));
    // The name may by now hold something else, so a link is refused and a FIFO does not block; the
    // check below settles whether it is the same file.
    if (!fd.isValid() && errno == ENOENT) // no /proc: by name, then checked
        fd.reset(::openat(folder.get(), name.constData(), flags | O_NOFOLLOW | O_NONBLOCK));
    struct stat now, nowHere;
    // An open that failed is returned as it is, with errno still telling why.
    if (!fd.isValid()
        || (::fstat(fd.get(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino))
        return fd;
    // overlayfs gave the file a copy of its own in the upper layer, which the name now holds.
    if (onFileSystem(fd.get(), OVERLAYFS_SUPER_MAGIC) && ::fstat(file.get(), &nowHere) == 0
        && nowHere.st_dev == now.st_dev && nowHere.st_ino == now.st_ino) {
        // Only ever set to true, so the caller has to start it at false.
        if (copiedUp)
            *copiedUp = true;
        return fd;
    }
    // Another file was opened than the one the walk found.
    errno = ESTALE;
    return UniqueFd();
}
