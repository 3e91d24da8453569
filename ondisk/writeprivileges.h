#pragma once

#include <sys/types.h>
#include <vector>

// What the kernel takes from a file when it is written to: its capabilities always, its
// set-user-ID and set-group-ID bits unless root writes. A replace keeps both (as far as the
// user may set them), so a write in place puts them back.
class WritePrivileges
{
public:
    WritePrivileges(int fd, mode_t mode);

    // As far as this user may: another user's set-ID bits and capabilities need root.
    void restore(int fd) const;

private:
    mode_t mode;
    std::vector<char> capability;
    bool hasCapability = false;
};
