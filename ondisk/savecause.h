#pragma once

#include <QByteArray>
#include <QString>

// Why a save failed, for a caller to tell apart without reading words: what went wrong, and
// where a system call failed, which one and its errno. The words for a person come from
// here alone.
class SaveCause
{
public:
    enum class Kind {
        None,
        NoPath, // no settings file was given
        PlantedLink, // the path leads through a link another user planted
        PlantedLinkLast, // the file's own name is such a link
        NotRegular, // a device, FIFO or socket has the name
        KernelFile, // a file of the kernel's own file systems (procfs, sysfs...): a setting
        Unmade, // the list holds text the file cannot hold
        Changed, // what has the name is not what the caller saw
        PathMoved, // the path leads into another folder than the save opened
        ReplacedMeanwhile, // another program replaced the file in the moment before the rename
        MadeMeanwhile, // another program made the file in the moment before the rename
        NoBackup, // the old bytes could be copied nowhere, so the file was not touched
        CannotReserve, // no space can be reserved, and without a backup nothing is risked
        NotLasting, // the new file has the name, but its folder could not be synced
        System, // a system call failed: call and error say which and why
    };
    // The step of the save whose system call failed.
    enum class Call {
        None,
        Walk, // following the path
        Open, // opening the file
        Create, // making the temporary file or the backup
        Allocate, // memory for the new bytes or the copy
        Write,
        Stat,
        Sync,
        Close,
        Rename,
        Reserve, // reserving the space for a write in place
        Truncate,
    };

    Kind kind = Kind::None;
    Call call = Call::None;
    int error = 0; // errno, for System, NoBackup and NotLasting
    QByteArray stateFolder; // for NoBackup: the last state folder tried, if any
    QString passedOver; // for NoBackup: the state folders not used, and why
    QString fileSystem; // for KernelFile: its name

    SaveCause() = default;
    SaveCause(Kind kind, Call call = Call::None, int error = 0)
        : kind(kind)
        , call(call)
        , error(error)
    {
    }
    static SaveCause system(Call call, int error) { return SaveCause(Kind::System, call, error); }

    bool operator==(const SaveCause &other) const
    {
        return kind == other.kind && call == other.call && error == other.error;
    }
    bool operator!=(const SaveCause &other) const { return !(*this == other); }

    // In words, for a notice: "Could not save FILE: <text>."
    QString text() const;
};
