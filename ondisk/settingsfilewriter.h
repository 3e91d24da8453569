#pragma once

#include "bytesink.h"
#include "filesnapshot.h"
#include "savecause.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the settings file, named by its path's own bytes, so that a failure
// never leaves it torn and what the file was stays what it is: its mode (all
// twelve bits), owner, group, ACLs and extended attributes, its hard links and
// the symbolic links that lead to it.
//
// The path is walked one component at a time and every symbolic link on the way
// judged (see pathwalk.h). The usual way is a temporary file beside it that
// takes the old file's metadata, is synced and renamed over it. Where that
// cannot keep something (other hard links, an owner or group this user cannot
// give, a folder that refuses new files, a rename the system refuses, as on a
// bind mount) the file is written in place instead: a backup copy of the old
// bytes first, the space for the new ones reserved, then written, cut to size
// and synced.
class SettingsFileWriter
{
public:
    enum class Method { Replaced, InPlace };
    // What the file holds after a failed save.
    enum class Holds {
        Old, // its old bytes: never touched, or put back from the backup
        New, // the new bytes, which the system could not confirm on disk
        Mix, // part of each: the old bytes could not be put back
    };

    struct Result
    {
        bool ok = false;
        SaveCause cause; // on failure, why
        QString reason; // the same in words
        Method method = Method::Replaced;
        QString inPlaceBecause; // why the file was written in place
        // Where the old bytes are when a write in place failed after touching the file.
        QByteArray backupPath;
        Holds holds = Holds::Old; // on failure

        // The file as it now is, to compare with at the next save; also after a failure
        // that came once the new contents were in place.
        FileSnapshot written;
        // Not None when what stood at the path was not what the caller expected: nothing was
        // written, and found is what is there, to expect at a write the user agrees to.
        FileSnapshot::Change change = FileSnapshot::Change::None;
        FileSnapshot found;
        // For a path that now leads into another folder, or nowhere: where it leads now.
        QByteArray leadsTo;
        // State folders passed over for a backup, and why, in words: said also after a success.
        QString stateFoldersPassedOver;
    };

    // Writes the bytes source makes while they are written. A replace writes each piece as it
    // comes; a write in place, which reserves the whole first, asks source twice, for their
    // size and then to write them, so source must make the same bytes each time. A source that
    // fails leaves the file as it was. expected is what the caller last saw at the path;
    // checked where the write acts, and left unchecked when not given. stateDir is where a
    // backup goes when the file's own folder refuses one; empty for the user's state folder.
    static Result write(const QByteArray &path, const ByteSource &source,
                        const std::optional<FileSnapshot> &expected = std::nullopt,
                        const QByteArray &stateDir = QByteArray());

    // $XDG_STATE_HOME/prefpad, or ~/.local/state/prefpad with HOME, or the home the
    // password database gives; root's always the latter, never a user's.
    static QByteArray userStateDir();

    // Makes SIGTERM, SIGINT and SIGHUP remove the temporary file of a replace in progress
    // before they end the process as they would; a signal already ignored stays ignored.
    static void removeTemporaryOnSignals();
};
