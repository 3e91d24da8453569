#pragma once

#include "filesnapshot.h"
#include "pathwalk.h"
#include "settingsfilewriter.h"

#include <QByteArray>

#include <fcntl.h>
#include <optional>

// Calls only the tests make: prefpad itself writes the bytes as it encodes them, and asks what
// changed only where a save acts, in the walk it makes there.

// The writer given its bytes whole.
inline SettingsFileWriter::Result writeBytes(const QByteArray &path, const QByteArray &bytes,
                                             const std::optional<FileSnapshot> &expected
                                             = std::nullopt,
                                             const QByteArray &stateDir = QByteArray())
{
    return SettingsFileWriter::write(
        path, [&bytes](const ByteSink &sink) { return sink(bytes.constData(), bytes.size()); },
        expected, stateDir);
}

// What changed between snapshot and what stands at path now, walked afresh.
inline FileSnapshot::Change changeNow(const FileSnapshot &snapshot, const QByteArray &path)
{
    const WalkedPath walked = walkPath(path);
    const UniqueFd fd = walked.reopen(O_RDONLY | O_NONBLOCK);
    return snapshot.changeFrom(walked, walked.exists() ? &walked.st : nullptr, fd.get());
}
