// A key press on the settings list, shown on the screen: a list holding one value of
// 200 MB against the same list with short values only (the floor). Run on the
// offscreen platform; -v adds the times on stderr.

#include "mywidget.h"
#include "processstate.h"
#include "settinglistview.h"
#include "zapplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype hugeValue = 200 * 1000 * 1000;
constexpr int rows = 12;
constexpr int presses = 20;

QByteArray settings(bool withHugeValue)
{
    QByteArray text("[setup]\nname=Bench\n");
    for (int row = 0; row < rows; ++row) {
        text += "S.entry" + QByteArray::number(row) + '=';
        if (withHugeValue && row == 1)
            text += QByteArray(hugeValue, 'v');
        else
            text += "value " + QByteArray::number(row);
        text += '\n';
    }
    return text;
}

// The best time of one key press, from the event to the list painted with its new row.
double keyPressSeconds(const QString &path)
{
    settingsPath = path;
    programName = QString();
    MyWidget window;
    window.resize(240, 320);
    window.show();
    window.repaint();
    auto *list = window.findChild<SettingListView *>(QStringLiteral("settingList"));
    if (!list)
        qFatal("no settings list");
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    double best = 1e9;
    for (int i = 0; i < presses; ++i) {
        const int key = i % 2 ? Qt::Key_Up : Qt::Key_Down;
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        QCoreApplication::sendEvent(list, &release);
        // Painted into a pixmap: the offscreen platform may skip a repaint it need not show.
        const QPixmap shown = window.grab();
        if (list->currentIndex().row() != (i % 2 ? 0 : 1) || shown.isNull())
            qFatal("the key press did not move the current row");
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;
    QTemporaryDir dir;
    const QString shortPath = dir.filePath(QStringLiteral("short.cfg"));
    const QString hugePath = dir.filePath(QStringLiteral("huge.cfg"));
    for (const bool huge : { false, true }) {
        QFile file(huge ? hugePath : shortPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(settings(huge)) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    const double floor = keyPressSeconds(shortPath);
    const double ours = keyPressSeconds(hugePath);
    std::printf("key press, 200 MB value: %.2fx the short list (goal <= 2.0x)\n", ours / floor);
    if (verbose)
        std::fprintf(stderr, "key press: %.6f s against %.6f s\n", ours, floor);
    return 0;
}
