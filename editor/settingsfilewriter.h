#pragma once

#include <QByteArray>
#include <QString>

// Writes a file so that it holds either its old bytes or all the new ones:
// a temporary file beside it, flushed and renamed over it. Keeps the file's
// mode, writes through a symbolic link to its target and refuses a file the
// user may not write.
class SettingsFileWriter
{
public:
    // On failure returns false and sets reason to the system's reason, in words.
    static bool write(const QString &path, const QByteArray &bytes, QString *reason);
};
