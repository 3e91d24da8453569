#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A small directory tree with one entry of every kind the picker tells apart:
//   .hidden  Alpha/{a.txt, inner/deep.txt}  bad<0xff>.txt  beta/b.txt  dangling -> missing
//   dir<0xff><0xfe>/caf<0xe9>  empty/  fifo  linkdir -> Alpha  linkfile -> notes.txt  notes.txt
namespace SampleTree {

// The names that are not valid UTF-8, as raw bytes: a file, a folder and a file in it.
extern const QByteArray badName;
extern const QByteArray badFolder;
extern const QByteArray badInner;

// Builds the tree under root, an existing empty folder; false on failure.
bool create(const QString &root);

// Removes what QTemporaryDir cannot: it finds files through their decoded names.
void removeUndecodable(const QString &root);

// The entries of root in listing order, as "name|column-1 text"; folders-only or all.
QStringList listing(bool dirsOnly);

} // namespace SampleTree
