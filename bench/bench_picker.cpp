// Opening a folder of 100,000 files, 1,000 subfolders and 100 symbolic links:
// the directory view against a bare readdir loop (the floor) and against
// QFileSystemModel; and the lossless decoding of those names against
// QFile::decodeName(). Run on the offscreen platform; -v adds the times on stderr.

#include "directoryview.h"
#include "filenamecodec.h"
#include "folderitem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fileCount = 100000;
constexpr int folderCount = 1000;
constexpr int linkCount = 100;
constexpr int runs = 3;

bool buildTree(const QByteArray &root)
{
    char name[64];
    for (int i = 0; i < fileCount; ++i) {
        // Scrambled numbers and mixed case, so the listing has real sorting to do.
        std::snprintf(name, sizeof name, "%s_%05d.txt", i % 3 ? "note" : "Note",
                      (i * 7919) % fileCount);
        const int fd = open((root + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            return false;
        close(fd);
    }
    for (int i = 0; i < folderCount; ++i) {
        std::snprintf(name, sizeof name, "%s%04d", i % 2 ? "dir" : "Dir", (i * 613) % folderCount);
        if (mkdir((root + '/' + name).constData(), 0755) != 0)
            return false;
    }
    for (int i = 0; i < linkCount; ++i) {
        char target[64];
        if (i % 2)
            std::snprintf(target, sizeof target, "note_%05d.txt", i);
        else
            std::snprintf(target, sizeof target, "dir%04d", i + 1);
        std::snprintf(name, sizeof name, "link%03d", i);
        if (symlink(target, (root + '/' + name).constData()) != 0)
            return false;
    }
    return true;
}

double bestOf(const std::function<double()> &run)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
        best = std::min(best, run());
    return best;
}

// What any listing must do at least: read the entries with the type readdir gives,
// follow only the links (a folders-only view shows a link to a folder), and test
// every subfolder for access.
double floorRun(const QByteArray &root)
{
    QElapsedTimer timer;
    timer.start();
    DIR *dir = opendir(root.constData());
    const int fd = dirfd(dir);
    int seen = 0;
    int locked = 0;
    int linkedFolders = 0;
    while (const dirent *ent = readdir(dir)) {
        unsigned char type = ent->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(st.st_mode);
        }
        // Where a link leads; a dangling one is listed all the same.
        if (type == DT_LNK && fstatat(fd, ent->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            ++linkedFolders;
        ++seen;
        if (type == DT_DIR && faccessat(fd, ent->d_name, R_OK | X_OK, 0) != 0)
            ++locked;
    }
    closedir(dir);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (seen < fileCount + folderCount + linkCount)
        std::fprintf(stderr, "floor saw only %d entries (%d folders locked, %d linked)\n", seen,
                     locked, linkedFolders);
    return seconds;
}

double pickerRun(const QString &root)
{
    DirectoryView view(nullptr, nullptr, false);
    view.setColumnCount(1);
    view.setHeaderHidden(true);
    // As the picker sets it up: the column follows its contents.
    view.setAutomaticColumnWidth();
    auto *item = new FolderItem(&view, root + QLatin1Char('/'));
    view.resize(220, 240);
    view.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    item->setOpen(true);
    view.viewport()->repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (item->childCount() != fileCount + folderCount + linkCount)
        std::fprintf(stderr, "picker listed %lld entries\n",
                     static_cast<long long>(item->childCount()));
    return seconds;
}

double fileSystemModelRun(const QString &root)
{
    QFileSystemModel model;
    QEventLoop loop;
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString &path) {
        if (path == root)
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    model.setRootPath(root);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

std::vector<QByteArray> entryNames(const QByteArray &root)
{
    std::vector<QByteArray> names;
    DIR *dir = opendir(root.constData());
    while (const dirent *ent = readdir(dir))
        names.emplace_back(ent->d_name);
    closedir(dir);
    return names;
}

double decodeRun(const std::vector<QByteArray> &names, QString (*decode)(QByteArrayView))
{
    QElapsedTimer timer;
    timer.start();
    qsizetype units = 0;
    for (const QByteArray &name : names)
        units += decode(name).size();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (units < qsizetype(names.size()))
        std::fprintf(stderr, "decoding gave only %lld code units\n", static_cast<long long>(units));
    return seconds;
}

// As the listing used to decode: a QByteArray made from the entry's name, then Qt's decoding.
QString qtDecode(QByteArrayView bytes)
{
    return QFile::decodeName(bytes.toByteArray());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool verbose = app.arguments().contains(QStringLiteral("-v"));

    QTemporaryDir tempDir;
    const QString root = tempDir.path();
    if (!tempDir.isValid() || !buildTree(QFile::encodeName(root))) {
        std::fprintf(stderr, "cannot build the test folder under %s\n",
                     qPrintable(QDir::tempPath()));
        return 1;
    }

    const double floorSeconds = bestOf([&] { return floorRun(QFile::encodeName(root)); });
    const double pickerSeconds = bestOf([&] { return pickerRun(root); });
    const double modelSeconds = bestOf([&] { return fileSystemModelRun(root); });
    const std::vector<QByteArray> names = entryNames(QFile::encodeName(root));
    const double codecSeconds = bestOf([&] { return decodeRun(names, &FileNameCodec::decode); });
    const double qtSeconds = bestOf([&] { return decodeRun(names, &qtDecode); });
    if (verbose) {
        std::fprintf(stderr, "floor %.3f s, picker %.3f s, QFileSystemModel %.3f s\n", floorSeconds,
                     pickerSeconds, modelSeconds);
        std::fprintf(stderr, "decoding %zu names: FileNameCodec %.4f s, QFile %.4f s\n",
                     names.size(), codecSeconds, qtSeconds);
    }

    std::printf("picker 100k: %.2fx the floor (goal <= 1.5)\n", pickerSeconds / floorSeconds);
    std::printf("picker 100k: %.1fx faster than QFileSystemModel (goal >= 15)\n",
                modelSeconds / pickerSeconds);
    std::printf("names 100k: decoding %.2fx QFile::decodeName (goal <= 1.5)\n",
                codecSeconds / qtSeconds);
    return 0;
}
