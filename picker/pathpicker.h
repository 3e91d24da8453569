#pragma once

#include <QString>

class QTreeWidgetItem;

// Runs a modal dialog over the drive roots and returns the path of the item
// current when the user presses "OK", or a null string. With dirsOnly == 1
// only folders are shown; any other value shows files as well.
QString pickPath(int dirsOnly);

// The path of a tree item, from its own name and those of its ancestors.
QString itemPath(QTreeWidgetItem *item);
