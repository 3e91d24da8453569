#include "runtimefolder.h"

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <unistd.h>

namespace {
QByteArray madeFolder;
}

void RuntimeFolder::chooseBeforeStart()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // mkdtemp makes it mode 0700, as the toolkit wants a runtime folder.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/prefpad-runtime-XXXXXX";
    if (!mkdtemp(folder.data()))
        return;
    madeFolder = folder;
    qputenv("XDG_RUNTIME_DIR", madeFolder);
}

void RuntimeFolder::forgetAfterStart()
{
    if (madeFolder.isEmpty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    // Left in place if the toolkit put something there.
    rmdir(madeFolder.constData());
    madeFolder.clear();
}
