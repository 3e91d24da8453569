/*
 * Keeps one process-wide record of a temporary file, filled by the constructor, cleared by the
 * destructor and read by the signal handler, so only one object may be live at a time.
 */
#include "pendingtemporary.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Pending
{
    volatile sig_atomic_t set = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
Pending pending;

// Runs in the middle of other code, so it calls only async-signal-safe functions.
void removePendingAndEnd(int signal)
{
    if (pending.set)
        ::unlinkat(pending.folder, pending.name, 0);
    // The default action once the handler returns, as the signal would have done.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

PendingTemporary::PendingTemporary(int folder, const QByteArray &name)
{
    if (name.size() > NAME_MAX)
        return;
    // Cleared first, so a signal during the copy finds no half-written name.
    pending.set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.folder = folder;
    // Takes the terminating null too: at most NAME_MAX + 1 bytes, which just fit.
    std::memcpy(pending.name, name.constData(), size_t(name.size()) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.set = 1;
}

PendingTemporary::~PendingTemporary()
{
    // Forgets the name but leaves the file itself to its maker.
    pending.set = 0;
}

void PendingTemporary::removeOnSignals()
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction now = {};
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = removePendingAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}
