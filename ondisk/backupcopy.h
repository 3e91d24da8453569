#pragma once

#include "uniquefd.h"

#include <QByteArray>

#include <sys/stat.h>
#include <vector>

// The old bytes of a file about to be written in place, copied beside it or into the state
// folder before its first byte changes, so that a failure can put them back. Removed again
// through its folder when it goes out of scope, unless kept.
class BackupCopy
{
public:
    BackupCopy();
    ~BackupCopy();
    BackupCopy(const BackupCopy &) = delete;
    BackupCopy &operator=(const BackupCopy &) = delete;

    // Copies the bytes of file, which st describes and fileName names, into a new file in
    // folder, which folderPath names. The copy has no access for anyone until it is whole
    // and has the file's owner, ACL and mode. On failure nothing is left and error says why.
    bool make(int file, const struct stat &st, const QByteArray &fileName, int folder,
              const QByteArray &folderPath, int *error);
    bool exists() const { return copy.isValid(); }
    const QByteArray &path() const { return fullPath; }

    // Writes the old bytes back over file, cuts it to their size and syncs it: 0, or why not.
    int putBack(int file);
    // Leaves the copy on disk, for the user to find.
    void keep() { kept = true; }

private:
    UniqueFd folder;
    UniqueFd copy;
    QByteArray name;
    QByteArray fullPath;
    qint64 size = 0;
    bool kept = false;
    std::vector<char> buffer; // taken first: nothing is allocated once the file is touched
};
