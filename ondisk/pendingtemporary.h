#pragma once

#include <QByteArray>

// The temporary file of a replace in progress, recorded while this object lives so that
// SIGTERM, SIGINT and SIGHUP remove it before they end the process.
class PendingTemporary
{
public:
    PendingTemporary(int folder, const QByteArray &name);
    ~PendingTemporary();
    PendingTemporary(const PendingTemporary &) = delete;
    PendingTemporary &operator=(const PendingTemporary &) = delete;

    // Installs the handlers; a signal already ignored stays ignored.
    static void removeOnSignals();
};
