#pragma once

#include "bytesink.h"
#include "settingentries.h"

#include <QByteArray>
#include <QString>

class QTextCodec;

// The settings file format, with no widgets: bytes in, program name and
// entries out, and back. Reading is lenient; writing refuses what the file
// could not hold.
class SettingsFormat
{
public:
    struct Loaded
    {
        QString programName; // null when the file has no header line
        SettingEntries entries;
        // Bytes the codec could not decode: the replacement characters it put in,
        // plus a lead byte cut off at the very end, which it drops without one.
        qsizetype invalidBytes = 0;
        // Of those, the lead byte cut off at the very end, which no "?" stands for.
        qsizetype droppedBytes = 0;
        qsizetype nulBytes = 0; // kept by a save, but a sign of UTF-16 or a binary
        // What a save of the list as loaded loses of the lines a person reads in the file
        // (see LostLines): lines that give entries, and whether the name line goes.
        qsizetype lostLines = 0;
        bool nameLineLost = false;
        // The file is beyond what the codec or the entries' 32-bit spans can
        // address: nothing was read.
        bool tooLarge = false;
    };

    enum class Refusal {
        None,
        LineFeed, // a name or value holds "\n" and would add lines
        Unencodable, // a character the codec cannot encode would become "?"
    };

    // What a save of the texts would refuse or flag.
    struct Checked
    {
        Refusal refusal = Refusal::None;
        int refusedRow = -1; // the row refused; -1 for the program name
        // The output holds replacement characters read from undecodable bytes;
        // writing it replaces those bytes.
        bool replacesInvalidBytes = false;
    };

    // What encode() gives: the check's answer and the bytes.
    struct Encoded : Checked
    {
        QByteArray bytes; // empty unless refusal is None
        bool outOfMemory = false; // the process had no room for the bytes: nothing was made
    };

    // Splits decoded text into lines as QTextStream::readLine does.
    static QStringList splitLines(const QString &text);

    // Why a name, value or program name could not be written, or Refusal::None. A "\r" is
    // stored, at the end of a line too: that line ends in "\r\n", of which a load takes
    // only the "\n" and the "\r" just before it.
    static Refusal refusalFor(QStringView text, QTextCodec *codec);
    // The same for a path picked from the file system: a U+FFFD in a file name is a
    // character of its own there, not a stand-in for bytes the file held, and GBK has none.
    static Refusal refusalForPicked(QStringView path, QTextCodec *codec);

    // Whether a file of this many bytes and line feeds can be loaded, and saved again, on a
    // machine with this much memory (0: not known) by a process with pointers of this many
    // bytes: a file past a quarter of the memory is refused (a load keeps the file and may
    // decode it whole beside it), the codec takes int lengths, the entries 32-bit spans, and
    // a 32-bit process must find room for it all.
    static bool loadable(qint64 fileBytes, qint64 lineFeeds, qint64 memoryBytes,
                         int pointerBytes = int(sizeof(void *)));
    // The largest file loadable() can take at all: files past it are not worth reading.
    static qint64 largestLoadable(qint64 memoryBytes, int pointerBytes = int(sizeof(void *)));
    // The memory a 32-bit process may spend on one file's bytes, texts and rows.
    static constexpr qint64 budget32 = qint64(2) << 30;

    // Taken by value: the file's bytes are kept in the entries, whose rows are spans of them.
    static Loaded parse(QByteArray bytes, QTextCodec *codec);
    static Encoded encode(const QString &programName, const SettingEntries &entries,
                          QTextCodec *codec);
    // What encode() would refuse or flag, found without encoding. Rows still as read are
    // never refused.
    static Checked check(const QString &programName, const SettingEntries &entries,
                         QTextCodec *codec);
    // The bytes encode() gives, handed to sink in pieces as they are made. False when the sink
    // refused a piece or the text turned out to be one encode() refuses; what went to the sink
    // then is not a settings file.
    static bool encodeTo(const QString &programName, const SettingEntries &entries,
                         QTextCodec *codec, const ByteSink &sink);

private:
    static Loaded parseAll(QByteArray &bytes, QTextCodec *codec);
    static Encoded encodeAll(const QString &programName, const SettingEntries &entries,
                             QTextCodec *codec);
};
