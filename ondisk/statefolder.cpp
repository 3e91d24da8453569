/*
 * Lists the folders a backup may go in, and opens a chosen one as a descriptor, creating what is
 * missing on the way. The candidates are plain paths that have not been looked at on disk. open()
 * first walks each prefix of its path to create it, then walks the whole path again to open the
 * last component. Owner and mode are read from the open descriptor, so they describe the very
 * folder the caller receives.
 */
#include "statefolder.h"

#include "pathwalk.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QList<QByteArray> StateFolder::candidates()
{
    QList<QByteArray> found;
    // An unset or relative base fails the leading slash test, and a path already listed is
    // dropped, so a HOME equal to the password entry's folder gives one candidate.
    auto add = [&found](const QByteArray &base, const char *under) {
        if (base.startsWith('/') && !found.contains(base + under))
            found.append(base + under);
    };
    // Root's backups stay in root's home, whatever environment sudo -E passed on.
    const bool root = ::geteuid() == 0;
    if (!root) {
        add(qgetenv("XDG_STATE_HOME"), "/prefpad");
        add(qgetenv("HOME"), "/.local/state/prefpad");
    }
    const struct passwd *user = ::getpwuid(::geteuid());
    if (user && user->pw_dir)
        add(QByteArray(user->pw_dir), "/.local/state/prefpad");
    return found;
}

UniqueFd StateFolder::open(const QByteArray &folder, QString *refusal, int *error)
{
    QByteArray path = folder;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    // Each folder on the way walked and made in turn, so that none is made through a link.
    for (qsizetype slash = 0; slash >= 0;) {
        // For /a/b this walks /a, then, with slash at -1, the whole path, and the loop ends.
        slash = path.indexOf('/', slash + 1);
        const WalkedPath walked = walkPath(slash < 0 ? path : path.left(slash));
        if (walked.planted) {
            *refusal = plantedLinkText(false);
            return UniqueFd();
        }
        if (walked.error != 0) {
            *error = walked.error;
            return UniqueFd();
        }
        // Another process may create the folder between the walk and mkdirat(), so EEXIST is no
        // failure.
        if (!walked.exists() && ::mkdirat(walked.folder.get(), walked.name.constData(), 0700) != 0
            && errno != EEXIST) {
            *error = errno;
            return UniqueFd();
        }
    }
    const WalkedPath walked = walkPath(path);
    UniqueFd fd(walked.exists() ? ::openat(walked.folder.get(), walked.name.constData(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : -1);
    struct stat st;
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0) {
        *error = walked.error ? walked.error : errno;
        return UniqueFd();
    }
    if (st.st_uid != ::geteuid()) {
        *refusal = QStringLiteral("it belongs to another user");
        return UniqueFd();
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *refusal = QStringLiteral("other users may write to it");
        return UniqueFd();
    }
    return fd;
}
