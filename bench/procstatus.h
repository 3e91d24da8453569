#pragma once

#include <QByteArray>
#include <QFile>

// A memory figure of this process in KiB from /proc/self/status: "VmRSS" now, "VmHWM"
// the high-water mark. Both belong to this program alone; getrusage's maxrss would also
// count what a parent had when it forked this child.
inline long procStatusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    qFatal("no %s in /proc/self/status", field);
}
