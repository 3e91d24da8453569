// A key press on the settings list, shown on the screen: a list holding one value of
// 200 MB against the same list with short values only (the floor); and a type-ahead
// that matches no row of a million, against a QTableView over the simplest model of
// the same rows (the floor). Run on the offscreen platform; -v adds the times on stderr.

#include "benchsettings.h"
#include "mywidget.h"
#include "processstate.h"
#include "settinglistview.h"
#include "settingsformat.h"
#include "zapplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype hugeValue = 200 * 1000 * 1000;
constexpr int rows = 12;
constexpr int presses = 20;
constexpr int typeAheadRows = 1000000;
constexpr int typeAheadPresses = 5;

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

// The window on the file, shown and painted once.
std::unique_ptr<MyWidget> openWindow(const QString &path)
{
    settingsPath = path;
    programName = QString();
    auto window = std::make_unique<MyWidget>();
    window->resize(240, 320);
    window->show();
    window->repaint();
    return window;
}

SettingListView *settingListOf(MyWidget *window)
{
    auto *list = window->findChild<SettingListView *>(QStringLiteral("settingList"));
    if (!list)
        qFatal("no settings list");
    return list;
}

// The time of one key, from the event to the window painted into a pixmap: the
// offscreen platform may skip a repaint it need not show.
double keySeconds(QWidget *target, QWidget *window, int key, const QString &text = QString())
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    if (window->grab().isNull())
        qFatal("nothing painted");
    return timer.nsecsElapsed() / 1e9;
}

// The best time of one key press that moves the current row.
double keyPressSeconds(const QString &path)
{
    auto window = openWindow(path);
    SettingListView *list = settingListOf(window.get());
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    double best = 1e9;
    for (int i = 0; i < presses; ++i) {
        best = std::min(best, keySeconds(list, window.get(), i % 2 ? Qt::Key_Up : Qt::Key_Down));
        if (list->currentIndex().row() != (i % 2 ? 0 : 1))
            qFatal("the key press did not move the current row");
    }
    return best;
}

// The simplest model of the settings: each row's name and value held as strings.
class PlainRows : public QAbstractTableModel
{
public:
    explicit PlainRows(const SettingEntries &entries)
    {
        rows.reserve(size_t(entries.count()));
        for (int row = 0; row < entries.count(); ++row)
            rows.emplace_back(entries.name(row), entries.value(row));
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const auto &row = rows[size_t(index.row())];
        return index.column() == 0 ? row.first : row.second;
    }

private:
    std::vector<std::pair<QString, QString>> rows;
};

// The best time of a typed letter that no name begins with: every row is looked at once.
double typeAheadSeconds(QAbstractItemView *view, QWidget *window)
{
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    double best = 1e9;
    for (int i = 0; i < typeAheadPresses; ++i) {
        best = std::min(best, keySeconds(view, window, Qt::Key_Q, QStringLiteral("q")));
        if (view->currentIndex().row() != 0)
            qFatal("the type-ahead found a row");
    }
    return best;
}

std::pair<double, double> typeAhead(const QString &path)
{
    auto window = openWindow(path);
    SettingListView *list = settingListOf(window.get());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    PlainRows rows(SettingsFormat::parse(file.readAll(), fileCodec).entries);
    QTableView table;
    table.setModel(&rows);
    table.resize(240, 320);
    table.show();
    table.repaint();
    if (rows.rowCount(QModelIndex()) != list->model()->rowCount())
        qFatal("the table and the list differ");

    // Interleaved, so that both see the same machine.
    double floor = 1e9, ours = 1e9;
    for (int i = 0; i < 2; ++i) {
        floor = std::min(floor, typeAheadSeconds(&table, &table));
        ours = std::min(ours, typeAheadSeconds(list, window.get()));
    }
    return { floor, ours };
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

    const QString millionPath = dir.filePath(QStringLiteral("1m.cfg"));
    QFile million(millionPath);
    if (!million.open(QIODevice::WriteOnly) || million.write(makeSettings(typeAheadRows)) < 0)
        qFatal("cannot write %s", qPrintable(millionPath));
    million.close();
    const auto [tableSeconds, listSeconds] = typeAhead(millionPath);
    std::printf("type-ahead 1M, no match: %.2fx a QTableView (goal <= 1.0x)\n",
                listSeconds / tableSeconds);
    if (verbose)
        std::fprintf(stderr, "type-ahead: %.3f s against %.3f s\n", listSeconds, tableSeconds);
    return 0;
}
