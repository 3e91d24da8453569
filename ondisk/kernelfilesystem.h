#pragma once

#include <QString>

// The name of the kernel's own file system (procfs, sysfs...) that the file open at fd is on,
// or an empty string when it is on a file system that stores files. A file there is a kernel
// setting or a stream of its messages: its size says nothing of what a read gives, a read may
// wait for ever, and a write acts on the kernel.
QString kernelFileSystemName(int fd);

// Why such a file is neither read nor written, in words, for the file system named.
QString kernelFileText(const QString &fileSystem);
