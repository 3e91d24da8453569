/*
 * Shows the drive roots in a modal tree with OK and Cancel buttons, and turns the row that is
 * current at OK into a path string. The path has to be read while the view is alive, because an
 * index points into the view's model, so the teardown comes after it. The path is put together
 * from the leaf upwards, one parent folder at a time.
 */
#include "pathpicker.h"

#include "directorymodel.h"
#include "directoryview.h"
#include "folderitem.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <softkeybinding.h>
#include <zbasedialog.h>
#include <zpushbutton.h>

#include <memory>

QString pickPath(int dirsOnly)
{
    // The dialog lives for this call only; its parts are torn down in a fixed order below.
    auto dialog = std::make_unique<ZBaseDialog>(nullptr, nullptr, 1, 0);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *view = new DirectoryView(dialog.get(), nullptr, dirsOnly == 1);
    view->setColumnCount(1);
    view->setHeaderLabels({ QStringLiteral("Directory") });
    view->setHeaderHidden(true);
    view->setAutomaticColumnWidth();

    const QFileInfoList drives = QDir::drives();
    for (const QFileInfo &drive : drives) {
        // With a single root, as on Unix, the tree starts opened one level; with two or more every
        // root starts closed.
        auto *item = new FolderItem(view, drive.filePath());
        if (drives.size() < 2)
            item->setOpen(true);
    }
    view->setIndentation(10);
    view->setAllColumnsShowFocus(true);
    // Several rows can be selected, but only the current one is returned.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setDir(QStringLiteral("/"));
    layout->addWidget(view);

    auto *buttonRow = new QHBoxLayout;
    layout->addLayout(buttonRow);
    auto *ok = new ZPushButton(dialog.get(), 3, -1, -1);
    ok->setText(QStringLiteral("OK"));
    buttonRow->addWidget(ok);
    auto *cancel = new ZPushButton(dialog.get(), 3, -1, -1);
    cancel->setText(QStringLiteral("Cancel"));
    buttonRow->addWidget(cancel);
    // The handset's left and right soft keys answer OK and Cancel, as in the main window.
    SoftKeyBinding::bind(ok, SoftKeyBinding::Left);
    SoftKeyBinding::bind(cancel, SoftKeyBinding::Right);
    QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);

    dialog->resize(220, 240);
    // No caption on the screen, but a name for a screen reader.
    dialog->setAccessibleName(QStringLiteral("Choose a %1").arg(dirsOnly == 1 ? "folder" : "file"));
    view->setAccessibleName(QStringLiteral("Directory"));

    QString result;
    // Cancel makes exec() return 0, and OK with no current row fails the second test; both leave
    // the result null.
    if (dialog->exec() && view->currentIndex().isValid())
        result = itemPath(view->currentIndex());

    // Children go before their parents: deleting the layout first would take buttonRow with it,
    // and the later delete would free it twice.
    delete ok;
    delete cancel;
    delete buttonRow;
    delete view;
    delete layout;
    dialog.reset();
    return result;
}

QString itemPath(const QModelIndex &item)
{
    if (!item.isValid())
        return QString();
    QString path = item.siblingAtColumn(0).data().toString();
    for (const FolderItem *ancestor = DirectoryModel::parentFolder(item); ancestor;
         ancestor = ancestor->parent()) {
        // A root's text is put in front without a slash: "a.txt" under "home" under a root "/"
        // grows to "home/a.txt", then "/home/a.txt".
        if (ancestor->parent())
            path.prepend(ancestor->text(0) + QLatin1Char('/'));
        else
            path.prepend(ancestor->text(0));
    }
    return path;
}
