// The settings file at scale: loading into the real window and saving it back,
// each against a floor measured in the same run.
#include "mywidget.h"
#include "processstate.h"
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
    std::printf("%s: %.2fx the floor (goal <= 3.0x)\n", qPrintable(label), ours / floor);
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
            QFile out(copy);
            if (!out.open(QIODevice::WriteOnly) || out.write(fileCodec->fromUnicode(text)) < 0)
                qFatal("cannot write %s", qPrintable(copy));
        },
        [&] { QMetaObject::invokeMethod(window, "sltSave"); });
    std::printf("save 1M: %.2fx the floor (goal <= 2.0x)\n", ours / floor);
    std::fprintf(stderr, "save 1M: %.3f s against %.3f s\n", ours, floor);
    delete window;
}

// Run in a child so that nothing else of the benchmark counts.
int peakRss(const QString &path)
{
    MyWidget *window = openWindow(path);
    QMetaObject::invokeMethod(window, "sltSave");
    // VmHWM belongs to this program's memory alone; getrusage's maxrss would
    // also count what the parent had when it forked this child.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("%s\n", line.mid(6).trimmed().split(' ').value(0).constData());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--peak-rss") == 0)
        return peakRss(QString::fromLocal8Bit(argv[2]));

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

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--peak-rss"), big });
    child.waitForFinished(-1);
    const double megabytes = child.readAllStandardOutput().trimmed().toDouble() / 1024.0;
    std::printf("peak RSS 1M: %.0f MB (goal <= 200 MB)\n", megabytes);
    return 0;
}
