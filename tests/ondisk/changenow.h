#pragma once

#include "filesnapshot.h"
#include "pathwalk.h"

#include <fcntl.h>

// What changed between snapshot and what stands at path now, walked afresh. The writer
// compares with the walk it makes itself; only a test walks again just to ask.
inline FileSnapshot::Change changeNow(const FileSnapshot &snapshot, const QByteArray &path)
{
    const WalkedPath walked = walkPath(path);
    const UniqueFd fd = walked.reopen(O_RDONLY | O_NONBLOCK);
    return snapshot.changeFrom(walked, walked.exists() ? &walked.st : nullptr, fd.get());
}
