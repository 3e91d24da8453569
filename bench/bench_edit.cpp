// The edit panel with a long value: one key typed into the panel, from the event to
// the window painted, against the same with a short value (the floor); and the memory
// after agreeing an unchanged 5 MB value again and again, against the memory after
// the first agree. Run on the offscreen platform; -v adds the times on stderr.

#include "mywidget.h"
#include "processstate.h"
#include "procstatus.h"
#include "settinglistmodel.h"
#include "settinglistview.h"
#include "zapplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int presses = 3;
constexpr int agrees = 12;

QString writeSettings(const QTemporaryDir &dir, const QString &name, qsizetype valueLength)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("[setup]\nname=Bench\nS.long=" + QByteArray(valueLength, 'v')
                      + "\nS.short=value\n")
            < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

std::unique_ptr<MyWidget> openWindow(const QString &path)
{
    settingsPath = path;
    programName = QString();
    auto window = std::make_unique<MyWidget>();
    window->resize(240, 320);
    window->show();
    window->repaint();
    auto *list = window->findChild<SettingListView *>(QStringLiteral("settingList"));
    if (!list)
        qFatal("no settings list");
    list->setCurrentIndex(list->model()->index(0, 0));
    return window;
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct PanelTimes
{
    double open;
    double keyPress;
};

// The panel opened on the row, then the best of a few typed keys.
PanelTimes panelTimes(const QString &path)
{
    auto window = openWindow(path);
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("valueEdit"));
    PanelTimes times {};
    times.open = millisecondsOf([&] {
        QMetaObject::invokeMethod(window.get(), "chgValue");
        window->grab();
    });
    if (!edit || !edit->isVisible())
        qFatal("the edit panel did not open");
    times.keyPress = 1e9;
    for (int i = 0; i < presses; ++i) {
        times.keyPress = std::min(times.keyPress, millisecondsOf([&] {
                                      QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier,
                                                      QStringLiteral("x"));
                                      QKeyEvent release(QEvent::KeyRelease, Qt::Key_X,
                                                        Qt::NoModifier, QStringLiteral("x"));
                                      QCoreApplication::sendEvent(edit, &press);
                                      QCoreApplication::sendEvent(edit, &release);
                                      // Painted into a pixmap: the offscreen platform may skip a
                                      // repaint it need not show.
                                      if (window->grab().isNull())
                                          qFatal("nothing painted");
                                  }));
    }
    return times;
}

// In a child, so that nothing else of the benchmark counts: the resident memory after
// the first agree and after the last, in KiB; then the same for the value stored into
// the list as an agree in the panel stores it, which a value past the panel's bound
// never reaches.
int agreeRss(const QString &path)
{
    auto window = openWindow(path);
    long agreedFirst = 0;
    for (int i = 0; i < agrees; ++i) {
        QMetaObject::invokeMethod(window.get(), "chgValue");
        QMetaObject::invokeMethod(window.get(), "chgSave");
        window->repaint();
        if (i == 0)
            agreedFirst = procStatusKib("VmRSS");
    }
    const long agreedLast = procStatusKib("VmRSS");
    SettingListModel *model
        = window->findChild<SettingListView *>(QStringLiteral("settingList"))->settingModel();
    const QString value = model->text(0, 1);
    long storedFirst = 0;
    for (int i = 0; i < agrees; ++i) {
        model->setText(0, 1, value);
        window->repaint();
        if (i == 0)
            storedFirst = procStatusKib("VmRSS");
    }
    std::printf("%ld %ld %ld %ld\n", agreedFirst, agreedLast, storedFirst, procStatusKib("VmRSS"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--agree-rss") == 0)
        return agreeRss(QString::fromLocal8Bit(argv[2]));
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;

    QTemporaryDir dir;
    const PanelTimes floor = panelTimes(writeSettings(dir, QStringLiteral("short.cfg"), 5));
    const PanelTimes ours
        = panelTimes(writeSettings(dir, QStringLiteral("10mb.cfg"), 10 * 1000 * 1000));
    const PanelTimes bound = panelTimes(
        writeSettings(dir, QStringLiteral("bound.cfg"), MyWidget::longestEditableValue));
    std::printf("edit key press, 10 MB value: %.1fx a short value, %.1f ms (goal <= 100 ms)\n",
                ours.keyPress / floor.keyPress, ours.keyPress);
    std::printf("edit key press, longest editable value (%lld characters): %.1fx a short "
                "value, %.1f ms (goal <= 100 ms)\n",
                static_cast<long long>(MyWidget::longestEditableValue),
                bound.keyPress / floor.keyPress, bound.keyPress);
    if (verbose)
        std::fprintf(stderr,
                     "edit panel, 10 MB value: opened in %.1f ms, key %.1f ms; short value: "
                     "opened in %.2f ms, key %.2f ms\n",
                     ours.open, ours.keyPress, floor.open, floor.keyPress);
    if (verbose)
        std::fprintf(stderr, "edit panel, longest editable value: opened in %.1f ms\n", bound.open);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--agree-rss"),
                  writeSettings(dir, QStringLiteral("5mb.cfg"), 5 * 1000 * 1000) });
    child.waitForFinished(-1);
    const QList<QByteArray> rss = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || rss.size() != 4)
        qFatal("--agree-rss failed");
    const char *what[] = { "agrees", "stores into the list" };
    for (int i = 0; i < 2; ++i) {
        const double first = rss[2 * i].toDouble();
        const double last = rss[2 * i + 1].toDouble();
        std::printf("RSS after %d %s, unchanged 5 MB value: %.2fx the first (goal <= 1.05x)\n",
                    agrees, what[i], last / first);
        if (verbose)
            std::fprintf(stderr, "RSS over %s: %.0f MiB after the first, %.0f MiB after %d\n",
                         what[i], first / 1024, last / 1024, agrees);
    }
    return 0;
}
