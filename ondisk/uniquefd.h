/*
 * Owns one descriptor, with -1 for none; a move hands it over and leaves the source empty, so two
 * objects never close the same one.
 */
#pragma once

#include <unistd.h>

// A file descriptor that closes itself.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd(fd)
    {
    }
    UniqueFd(UniqueFd &&other) noexcept
        : fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        // release() empties other before reset() looks at fd, so moving an object onto itself
        // keeps its descriptor open.
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd; }
    bool isValid() const { return fd >= 0; }
    int release()
    {
        const int old = fd;
        fd = -1;
        return old;
    }
    void reset(int newFd = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = newFd;
    }

private:
    int fd = -1;
};
