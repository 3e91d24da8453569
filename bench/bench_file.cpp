// The settings file at scale: loading into the real window and saving it back, and
// the memory that takes, each against a floor measured in the same run.
#include "benchsettings.h"
#include "decodetable.h"
#include "mywidget.h"
#include "processstate.h"
#include "procstatus.h"
#include "zapplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Best of several runs, floor and ours interleaved so that both see the same machine. A
// busy machine slows a run by more than the work in question: only the best of many come
// near what the work itself costs, for the floor and prefpad alike.
std::pair<double, double> bestOf(int runs, const std::function<void()> &floor,
                                 const std::function<void()> &ours)
{
    double bestFloor = 1e9, bestOurs = 1e9;
    for (int i = 0; i < runs; ++i) {
        bestFloor = std::min(bestFloor, secondsOf(floor));
        bestOurs = std::min(bestOurs, secondsOf(ours));
    }
    return { bestFloor, bestOurs };
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void showEmptyWindow(QWidget *window)
{
    window->resize(240, 320);
    window->show();
    window->repaint();
}

// The least any editor does to show the file: its bytes read, every one of them
// decoded through the table and the text cut into lines, each line's start kept,
// and a window shown. The text is decoded a piece at a time into one buffer, cut
// after a line feed (which no GBK character holds), as no editor needs the whole
// text at once: a fresh buffer as large as the text costs a page fault per 4 KiB.
void loadFloor(const QString &path)
{
    const QByteArray bytes = readBytes(path);
    const DecodeTable *table = DecodeTable::forCodec(fileCodec);
    if (!table || !table->cutsAtLowBytes())
        qFatal("no decoding table for the file codec");
    constexpr qsizetype piece = 64 * 1024;
    std::vector<char16_t> text(size_t(piece) + 1);
    std::vector<quint32> lineStarts { 0 };
    qsizetype decoded = 0; // units before the piece
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = start + piece;
        if (end >= bytes.size()) {
            end = bytes.size();
        } else {
            const qsizetype feed = bytes.lastIndexOf('\n', end - 1);
            end = feed >= start ? feed + 1 : end;
        }
        const qsizetype units
            = table->decodeSpan(QByteArrayView(bytes.constData() + start, end - start), text.data(),
                                qsizetype(text.size()));
        const QStringView pieceText(text.data(), units);
        for (qsizetype feed = 0; (feed = pieceText.indexOf(u'\n', feed)) >= 0; ++feed)
            lineStarts.push_back(quint32(decoded + feed + 1));
        decoded += units;
        start = end;
    }
    if (lineStarts.size() < 2)
        qFatal("no lines");
    QWidget window;
    showEmptyWindow(&window);
}

void writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            qFatal("cannot write");
        done += written;
    }
}

// The least any safe save of a file left as it was read does: its bytes, which an
// editor that saves what it was not asked to change keeps, written to a new file
// beside the old one, synced, renamed over it, and the rename synced through the
// folder.
void saveFloor(const QByteArray &bytes, const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot create %s", temp.constData());
    writeAll(fd, bytes);
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.constData(), target.constData()) != 0)
        qFatal("cannot replace %s", target.constData());
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || ::fsync(folderFd) != 0 || ::close(folderFd) != 0)
        qFatal("cannot sync %s", folder.constData());
}

// The real window: built, loaded, shown and painted once.
MyWidget *openWindow(const QString &path)
{
    settingsPath = path;
    programName = QString();
    auto *window = new MyWidget();
    window->resize(240, 320);
    window->show();
    window->repaint();
    return window;
}

void benchLoad(const QString &label, const QString &path, double goal)
{
    const auto [floor, ours] = bestOf(
        15, [&] { loadFloor(path); }, [&] { delete openWindow(path); });
    std::printf("%s: %.2fx the floor (goal <= %.1fx)\n", qPrintable(label), ours / floor, goal);
    std::fprintf(stderr, "%s: %.2f ms against %.2f ms\n", qPrintable(label), ours * 1e3,
                 floor * 1e3);
}

void benchSave(const QString &path, const QString &copy)
{
    MyWidget *window = openWindow(path);
    const QByteArray bytes = readBytes(path);
    const auto [floor, ours] = bestOf(
        15, [&] { saveFloor(bytes, copy); }, [&] { QMetaObject::invokeMethod(window, "sltSave"); });
    std::printf("save 1M: %.2fx the floor (goal <= 1.1x)\n", ours / floor);
    std::fprintf(stderr, "save 1M: %.2f ms against %.2f ms\n", ours * 1e3, floor * 1e3);
    delete window;
}

// Run in a child so that nothing else of the benchmark counts: the window through
// load, show and save, or the floor, which any editor of the file needs at least:
// Qt with an empty window, the file's bytes, and where each line starts in them.
int peakRss(const QString &mode, const QString &path)
{
    if (mode == QLatin1String("--peak-rss")) {
        MyWidget *window = openWindow(path);
        const long shown = procStatusKib("VmHWM");
        QMetaObject::invokeMethod(window, "sltSave");
        std::printf("%ld %ld\n", shown, procStatusKib("VmHWM"));
        return 0;
    }
    QWidget window;
    showEmptyWindow(&window);
    const QByteArray bytes = readBytes(path);
    std::vector<quint32> lineStarts;
    lineStarts.reserve(size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    lineStarts.push_back(0);
    for (qsizetype end; (end = bytes.indexOf('\n', lineStarts.back())) >= 0;)
        lineStarts.push_back(quint32(end + 1));
    if (lineStarts.size() < 2)
        qFatal("%s has no lines", qPrintable(path));
    const long floor = procStatusKib("VmHWM");
    std::printf("%ld %ld\n", floor, floor);
    return 0;
}

// Peak memory in MiB after showing and after saving, from a child.
std::pair<double, double> childPeaks(const QString &mode, const QString &path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { mode, path });
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || figures.size() != 2)
        qFatal("%s failed", qPrintable(mode));
    return { figures[0].toDouble() / 1024.0, figures[1].toDouble() / 1024.0 };
}

void benchPeakRss(const QString &path)
{
    double floor = 1e9, shown = 1e9, saved = 1e9;
    for (int i = 0; i < 3; ++i) {
        floor = std::min(floor, childPeaks(QStringLiteral("--peak-rss-floor"), path).first);
        const auto [atShow, atSave] = childPeaks(QStringLiteral("--peak-rss"), path);
        shown = std::min(shown, atShow);
        saved = std::min(saved, atSave);
    }
    std::printf("peak RSS 1M through load, show and save: %.0f MiB, %.2fx the floor (goal <= "
                "80 MiB, %.2fx)\n",
                saved, saved / floor, 80.0 / floor);
    std::fprintf(stderr, "peak RSS 1M: %.0f MiB shown, %.0f MiB saved, floor %.0f MiB\n", shown,
                 saved, floor);
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc == 3 && qstrncmp(argv[1], "--peak-rss", 10) == 0)
        return peakRss(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("1m.cfg"));
    const QString small = dir.filePath(QStringLiteral("100k.cfg"));
    for (const auto &[path, entries] :
         { std::pair { big, 1000000 }, std::pair { small, 100000 } }) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeSettings(entries)) < 0)
            qFatal("cannot write %s", qPrintable(path));
    }
    std::fprintf(stderr, "file 1M: %.1f MB\n", double(QFileInfo(big).size()) / 1e6);

    benchLoad(QStringLiteral("load 1M"), big, 1.1);
    benchLoad(QStringLiteral("load 100k"), small, 1.3);
    benchSave(big, dir.filePath(QStringLiteral("copy.cfg")));

    benchPeakRss(big);
    return 0;
}
