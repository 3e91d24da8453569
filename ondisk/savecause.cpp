/*
 * Turns a cause into the words a person reads, chosen by its kind. The writer's failure() takes
 * them once, as it builds the result, so fileSystem, stateFolder and passedOver must be set before
 * that. The failed call is not worded: EACCES from Open and from Create read the same.
 */
#include "savecause.h"

#include "kernelfilesystem.h"
#include "pathwalk.h"

#include <QFile>

#include <cstring>

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString SaveCause::text() const
{
    switch (kind) {
    case Kind::None:
        break;
    case Kind::NoPath:
        return QStringLiteral("no settings file was given");
    case Kind::PlantedLink:
    case Kind::PlantedLinkLast:
        return plantedLinkText(kind == Kind::PlantedLinkLast);
    case Kind::NotRegular:
        return QStringLiteral("not a regular file");
    case Kind::KernelFile:
        return kernelFileText(fileSystem);
    case Kind::Unmade:
        return QStringLiteral("the list holds text the file cannot hold");
    case Kind::Changed:
        return QStringLiteral("another program changed it since it was read");
    case Kind::PathMoved:
        return QStringLiteral("its path leads elsewhere than when it was read");
    case Kind::ReplacedMeanwhile:
        return QStringLiteral("another program replaced it while it was saved");
    case Kind::MadeMeanwhile:
        return QStringLiteral("another program made it while it was saved");
    // stateFolder is empty when no state folder got as far as being tried; backUp() then passes
    // error as 0, and it is left out here. Otherwise both describe the last folder tried.
    case Kind::NoBackup: {
        QString text = stateFolder.isEmpty()
            ? QStringLiteral("no backup of the old contents could be made beside it")
            : QStringLiteral("no backup of the old contents could be made beside it or in %1 (%2)")
                  .arg(QFile::decodeName(stateFolder), errorText(error));
        if (!passedOver.isEmpty())
            text += QStringLiteral("; ") + passedOver;
        return text;
    }
    case Kind::CannotReserve:
        return QStringLiteral("its file system cannot reserve the space, and without reading it "
                              "no backup could be made");
    case Kind::NotLasting:
        return QStringLiteral("it was put in place, but the system could not make sure that it "
                              "stays (%1)")
            .arg(errorText(error));
    case Kind::System:
        return errorText(error);
    }
    // Reached for None, as when cannotKeep() is given no cause. With no default above, a compiler
    // can warn of a Kind that has no words.
    return QString();
}
