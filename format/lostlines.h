#pragma once

#include <QString>
#include <QStringView>

// What a save of a file as it was loaded loses of the lines a person reads in it: a person's
// editor ends a line at every "\n", "\r\n" and lone "\r", and shows no byte-order mark and no
// NUL byte (the other half of UTF-16's ASCII), where a load ends lines at "\n" alone and reads
// the rest as text. A line that gives an entry is lost when the save writes it back neither
// as it stands nor as the save writes such a line; the name line is lost when the program
// name read there is not the one saved. Lines that give no entry (comments, blank lines,
// headers) are dropped by every save and are not counted.
class LostLines
{
public:
    struct Count
    {
        qsizetype lines = 0;
        bool nameLine = false;
    };

    // text: the file as the load decoded it; unmarkedFirstLine: its first line decoded without
    // the byte-order mark, or a null view when there is none; savedName: the program name the
    // save writes.
    static Count count(QStringView text, QStringView unmarkedFirstLine, QStringView savedName);

    // What a save writes for a line that gives an entry, without its line end; a null string
    // when the line gives none.
    static QString savedLine(QStringView line);
};
