#pragma once

#include <QString>

class QModelIndex;

// Runs a modal dialog over the drive roots and returns the path of the item
// current when the user presses "OK", or a null string. With dirsOnly == 1
// only folders are shown; any other value shows files as well (an int, as callers
// have always passed it, not a bool).
//
// The names in the path are FileNameCodec text: a byte of a file name that is
// not UTF-8 is the lone surrogate U+DC80..U+DCFF. FileNameCodec::encode() turns
// the path back into the bytes that name the file; QFile::encodeName() would not.
QString pickPath(int dirsOnly);

// The path of a tree item, from its own name and those of its ancestors, as
// FileNameCodec text (see pickPath()).
QString itemPath(const QModelIndex &item);
