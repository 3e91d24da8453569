// The settings file at scale: loading into the real window and saving it back, and
// the memory that takes, each against a floor measured in the same run.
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

#include <unistd.h>

namespace {

// A settings file of the given size: Chinese and ASCII names, every kind of entry.
QByteArray makeSettings(int entries)
{
    QString text = QStringLiteral("[setup]\nname=基准 benchmark\n");
    text.reserve(qsizetype(entries) * 30);
    const QString chinese = QStringLiteral("设置项目音量铃声壁纸目录文件网络蓝牙显示");
    for (int i = 0; i < entries; ++i) {
        const QString number = QString::number(i);
        const QString name = i % 3 == 0 ? chinese.mid(i % 16, 2 + i % 4) + number
                                        : QStringLiteral("entry_") + number;
        switch (i % 4) {
        case 0:
            text += QStringLiteral("L.") + name
                + (i % 8 ? QStringLiteral("=1\n") : QStringLiteral("=0\n"));
            break;
        case 1:
            text += QStringLiteral("S.") + name + QStringLiteral("=值 value ") + number + u'\n';
            break;
        case 2:
            text += QStringLiteral("P.") + name + QStringLiteral("=/home/user/音乐/") + number
                + u'\n';
            break;
        default:
            text += QStringLiteral("F.") + name + QStringLiteral("=/home/user/ring") + number
                + QStringLiteral(".mp3\n");
            break;
        }
    }
    return fileCodec->fromUnicode(text);
}

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Best of a few runs, floor and ours interleaved so that both see the same machine.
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

void readDecodeSplit(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QString text = fileCodec->toUnicode(file.readAll());
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(u'\n', start)) >= 0; start = end + 1)
        lines.push_back(QStringView(text).mid(start, end - start));
    if (start < text.size())
        lines.push_back(QStringView(text).mid(start));
    if (lines.empty())
        qFatal("no lines");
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

void benchLoad(const QString &label, const QString &path)
{
    const auto [floor, ours] = bestOf(
        3, [&] { readDecodeSplit(path); }, [&] { delete openWindow(path); });
    std::printf("%s: %.2fx the floor (goal <= 1.3x)\n", qPrintable(label), ours / floor);
    std::fprintf(stderr, "%s: %.3f s against %.3f s\n", qPrintable(label), ours, floor);
}

void benchSave(const QString &path, const QString &copy)
{
    MyWidget *window = openWindow(path);
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QString text = fileCodec->toUnicode(source.readAll());
    const auto [floor, ours] = bestOf(
        5,
        [&] {
            // A save must reach the disk: the floor syncs too.
            QFile out(copy);
            if (!out.open(QIODevice::WriteOnly) || out.write(fileCodec->fromUnicode(text)) < 0
                || !out.flush() || fsync(out.handle()) != 0)
                qFatal("cannot write %s", qPrintable(copy));
        },
        [&] { QMetaObject::invokeMethod(window, "sltSave"); });
    std::printf("save 1M: %.2fx the floor (goal <= 1.2x)\n", ours / floor);
    std::fprintf(stderr, "save 1M: %.3f s against %.3f s\n", ours, floor);
    delete window;
}

// Run in a child so that nothing else of the benchmark counts: the window through
// load, show and save, or the floor, which any editor of the file needs at least:
// Qt with an empty window, the file's bytes and their UTF-16 text.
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
    window.resize(240, 320);
    window.show();
    window.repaint();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QByteArray bytes = file.readAll();
    const QString text = fileCodec->toUnicode(bytes);
    if (text.isEmpty())
        qFatal("%s is empty", qPrintable(path));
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
    std::printf("peak RSS 1M through load, show and save: %.2fx the floor (goal <= %.2fx, "
                "120 MiB)\n",
                saved / floor, 120.0 / floor);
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

    benchLoad(QStringLiteral("load 1M"), big);
    benchLoad(QStringLiteral("load 100k"), small);
    benchSave(big, dir.filePath(QStringLiteral("copy.cfg")));

    benchPeakRss(big);
    return 0;
}
