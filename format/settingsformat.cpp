#include "settingsformat.h"

#include "chunkencoder.h"
#include "decodetable.h"
#include "entryline.h"
#include "linescan.h"
#include "lostlines.h"

#include <QTextCodec>

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
};

// Cuts text into lines the way QTextStream::readLine does: at each "\n",
// dropping one "\r" right before it; a last line without "\n" is still a line,
// and a "\r" that ends the whole text is dropped as well. LineScan cuts the file's
// bytes the same.
class LineSplitter
{
public:
    using Line = Span;

    explicit LineSplitter(QStringView text)
        : text(text)
    {
    }

    template<typename Take> void forEachLine(Take take)
    {
        Span line;
        while (next(&line))
            take(line);
    }

private:
    bool next(Span *line)
    {
        if (pos >= text.size())
            return false;
        const qsizetype start = pos;
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) {
            end = text.size();
            pos = end;
        } else {
            pos = end + 1;
        }
        if (end > start && text[end - 1] == '\r')
            --end;
        *line = { start, end - start };
        return true;
    }

    QStringView text;
    qsizetype pos = 0;
};

// Qt's GBK decoder drops a lead byte that ends the input without a trail byte,
// with no replacement character and no count. The input is cut after its last
// byte below 0x40 (never part of a two-byte sequence, so the decoder starts
// afresh there) and only that tail is decoded again with a line feed behind it,
// which turns a dangling lead byte into a replacement character.
qsizetype droppedTrailingBytes(const QByteArray &bytes, QTextCodec *codec)
{
    qsizetype tailStart = bytes.size();
    while (tailStart > 0 && quint8(bytes[tailStart - 1]) >= 0x40)
        --tailStart;
    if (tailStart == bytes.size())
        return 0;
    const QByteArray tail = bytes.mid(tailStart);
    const QString plain = codec->toUnicode(tail);
    const QString closed = codec->toUnicode(tail + '\n');
    return closed.size() - plain.size() - 1;
}

// The row the line gives, if it gives one: entry's spans count from the line's start. clean:
// the line is known to decode to no replacement character.
inline void appendEntry(SettingEntries *entries, const EntryLine &entry, qsizetype lineStart,
                        bool clean)
{
    if (entry.sort == EntryLine::Sort::Boolean)
        entries->appendBooleanSpan(lineStart + entry.nameStart, entry.nameLength, entry.on, clean);
    else if (entry.sort == EntryLine::Sort::Setting)
        entries->appendSettingSpan(entry.kind, lineStart + entry.nameStart, entry.nameLength,
                                   lineStart + entry.valueStart, entry.valueLength, clean);
}

void addEntry(SettingEntries *entries, QStringView text, Span line)
{
    // Not mid(): the span is known to lie inside, and a million rows need no clamping.
    appendEntry(entries, EntryLine::of(QStringView(text.data() + line.start, line.length)),
                line.start, false);
}

// The same line as bytes of the file, which the table decodes. The common line, clean with a
// one-byte second character and a name that ends at a "=", goes straight to its row.
inline void addEntry(SettingEntries *entries, const DecodeTable &table, QByteArrayView bytes,
                     const LineScan::Line &line)
{
    const char *const text = bytes.data() + line.start;
    const EntryLine::Letter letter = EntryLine::letterOf(line.length > 0 ? text[0] : '\0');
    if (letter.sort == EntryLine::Sort::None)
        return;
    if (line.clean && line.equals >= 2 && quint8(text[1]) < 0x80) {
        entries->appendLineRow(letter.sort == EntryLine::Sort::Boolean, letter.kind,
                               letter.asWritten && text[1] == '.', line.start, line.length,
                               line.equals);
        return;
    }
    const QByteArrayView view(text, line.length);
    appendEntry(entries,
                EntryLine::ofBytes(view, line.length > 1 ? table.characterBytes(view.sliced(1)) : 0,
                                   line.equals),
                line.start, line.clean);
}

// The rows and the program name of the lines, in either form. The line after a header is
// its name line; it is looked at as the header's and then again as a line of its own.
template<typename Splitter, typename IsHeader, typename AddEntry, typename NameOf>
void readLines(Splitter *lines, SettingsFormat::Loaded *loaded, IsHeader isHeader,
               AddEntry addEntry, NameOf programNameOf)
{
    using Line = typename Splitter::Line;
    const auto readProgramName = [&](const Line &nameLine) {
        loaded->programName = programNameOf(nameLine);
        if (loaded->programName.isNull())
            loaded->programName = QLatin1String("");
    };
    bool nameLineNext = false;
    lines->forEachLine([&](const Line &line) {
        const bool nameLine = nameLineNext;
        if (Q_UNLIKELY(nameLine))
            readProgramName(line);
        nameLineNext = isHeader(line);
        // One call, so that the row code is inlined into the loop.
        for (int rows = int(nameLine) + int(!nameLineNext); rows > 0; --rows)
            addEntry(line);
    });
    // A header that ends the file has an empty name line, which gives no row.
    if (nameLineNext)
        readProgramName(Line {});
}

// GBK has no surrogates, and Qt's encoder drops a lone one without counting it;
// a replacement character is counted by the encoder but is not the caller's doing.
bool encodes(QStringView text, QTextCodec *codec)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true; // ASCII, without a trip through the codec
    const ChunkEncoder::Counts counts = ChunkEncoder::countCharacters(text);
    if (counts.surrogates > 0)
        return false;
    QTextCodec::ConverterState state;
    ChunkEncoder::encodeWithCodec(text, codec, &state);
    return state.invalidChars <= counts.replacements;
}

template<typename Result> Result refuse(SettingsFormat::Refusal refusal, int row)
{
    Result refused;
    refused.refusal = refusal;
    refused.refusedRow = row;
    return refused;
}

// Finds the first text in file order that the file cannot hold.
SettingsFormat::Encoded locateRefusal(const QString &programName, const SettingEntries &entries,
                                      QTextCodec *codec)
{
    using Refusal = SettingsFormat::Refusal;
    using Encoded = SettingsFormat::Encoded;
    if (const Refusal r = SettingsFormat::refusalFor(programName, codec); r != Refusal::None)
        return refuse<Encoded>(r, -1);
    // A row saved as its kept line was decoded from it: only the rows that start pieces may
    // be refused.
    for (int row = entries.nextPieceStart(0); row < entries.count();
         row = entries.nextPieceStart(row + 1)) {
        if (entries.isAsRead(row))
            continue; // decoded text holds no line feed and encodes back
        Refusal r = SettingsFormat::refusalFor(entries.name(row), codec);
        if (r == Refusal::None)
            r = SettingsFormat::refusalFor(entries.value(row), codec);
        if (r != Refusal::None)
            return refuse<Encoded>(r, row);
    }
    Q_ASSERT_X(false, "SettingsFormat::encode", "a refused text was not found again");
    return refuse<Encoded>(Refusal::Unencodable, -1);
}

// GBK takes one or two bytes per UTF-16 unit. Reserving for two means the output never
// moves while it grows, and pages it does not fill are never touched. In 64 bits: twice a
// full 32-bit pool is past what a 32-bit qsizetype holds.
// Counting stops at cap, past which nothing more is reserved.
qsizetype encodedSizeBound(const QString &programName, const SettingEntries &entries,
                           qint64 cap = std::numeric_limits<qint64>::max())
{
    qint64 size = 2 * (14 + qint64(programName.size()));
    for (int row = 0; row < entries.count() && size < cap; ++row)
        size += entries.savedSizeBound(row) + 10;
    return qsizetype(qMin<qint64>(size, std::numeric_limits<qsizetype>::max() / 2));
}

// Ends a line whose text ends with last: a "\r" there would be read as part of a plain "\n"
// line end, and is kept by one more. Pieces of a fixed size, which put() copies inline.
void putLineEnd(ChunkEncoder *out, bool endsWithReturn)
{
    if (endsWithReturn)
        out->put(u"\r");
    out->put(u"\n");
}

// A name or value to be encoded, decoded a slice at a time when it is bytes of the file:
// a long value never stands whole in UTF-16 beside them. Gives whether it ends with "\r".
bool putText(ChunkEncoder *out, const SettingEntries &entries, const SettingEntries::Source &text)
{
    if (!text.isBytes) {
        out->put(text.text);
        return text.text.endsWith(u'\r');
    }
    constexpr qsizetype slice = 16384;
    char16_t units[slice];
    for (QByteArrayView rest = text.bytes; !rest.isEmpty();) {
        qsizetype used = 0;
        out->put(QStringView(units, entries.decoder()->decodeSpan(rest, units, slice, &used)));
        rest = rest.sliced(used);
    }
    return text.bytes.endsWith('\r');
}

// A row as it was read, all valid: its bytes are what encoding its text would give.
void putRowBytes(ChunkEncoder *out, const SettingEntries &entries, int row)
{
    const QByteArrayView name = entries.nameSource(row).bytes;
    if (entries.isBooleanEntry(row)) {
        out->putBytes("L.");
        out->putBytes(name);
        out->putBytes(entries.isOn(row) ? QByteArrayView("=1\n") : QByteArrayView("=0\n"), 1);
        return;
    }
    const QByteArrayView value = entries.valueSource(row).bytes;
    out->putBytes(EntryLine::prefixBytes(entries.kind(row)));
    out->putBytes(name);
    out->putBytes("=");
    out->putBytes(value);
    out->putBytes(value.endsWith('\r') ? QByteArrayView("\r\n") : QByteArrayView("\n"), 1);
}

// A row that is not written as a piece of the file's bytes.
void putRow(ChunkEncoder *out, const SettingEntries &entries, int row)
{
    if (entries.savesItsBytes(row)) {
        putRowBytes(out, entries, row);
    } else if (entries.isBooleanEntry(row)) {
        out->put(u"L.");
        putText(out, entries, entries.nameSource(row));
        out->put(entries.isOn(row) ? u"=1\n" : u"=0\n");
    } else {
        out->put(EntryLine::prefix(entries.kind(row)));
        putText(out, entries, entries.nameSource(row));
        out->put(u"=");
        putLineEnd(out, putText(out, entries, entries.valueSource(row)));
    }
}

// The file's text, piece by piece: the header, then one line a row. Rows whose lines stand
// one after the other in the file's bytes go out as one piece of them.
void putAll(ChunkEncoder *out, const QString &programName, const SettingEntries &entries)
{
    out->put(u"[setup]\nname=");
    out->put(programName);
    putLineEnd(out, programName.endsWith(u'\r'));
    for (int row = 0; row < entries.count();) {
        const int next = entries.nextPieceStart(row + 1);
        if (QByteArrayView first; entries.keptLine(row, &first)) {
            QByteArrayView last = first;
            if (next - 1 > row)
                entries.keptLine(next - 1, &last);
            out->putBytes(QByteArrayView(first.data(), last.data() + last.size() - first.data()),
                          next - row);
            row = next;
            continue;
        }
        // A row that is not kept is a piece of its own: the next row starts one.
        Q_ASSERT(next == row + 1);
        putRow(out, entries, row);
        row = next;
    }
    out->finish();
}

// Whether the text just encoded holds something the file cannot: a line feed inside a line,
// or a character the codec could not encode.
bool refusedAny(const ChunkEncoder &out, const SettingEntries &entries)
{
    const ChunkEncoder::Counts &counts = out.counts();
    return counts.lineFeeds != qsizetype(entries.count()) + 2 || counts.surrogates > 0
        || out.invalidChars() > counts.replacements;
}

// How often a character that is rare in text occurs: Qt's vectorised search skips
// between the occurrences far faster than a count that looks at every one.
template<typename Text, typename Character> qsizetype rareCount(const Text &text, Character c)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(c); at >= 0; at = text.indexOf(c, at + 1))
        ++count;
    return count;
}

// Room for the rows: at most one per pass and one pass per line. Guessed from the line feeds
// in a few samples spread over the file, with room to spare: pages the rows never reach are
// never touched, and a short guess costs a regrowth. A small file is counted.
qint64 expectedRows(QByteArrayView bytes)
{
    constexpr qsizetype samples = 16;
    constexpr qsizetype sampleSize = 4096;
    if (bytes.size() <= samples * sampleSize)
        return std::count(bytes.begin(), bytes.end(), '\n') + 2;
    qint64 feeds = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const QByteArrayView sample
            = bytes.sliced((bytes.size() - sampleSize) / (samples - 1) * i, sampleSize);
        feeds += std::count(sample.begin(), sample.end(), '\n');
    }
    const qint64 guess = feeds * bytes.size() / (samples * sampleSize);
    return guess + guess / 4 + 2;
}

} // namespace

SettingsFormat::Refusal SettingsFormat::refusalFor(QStringView text, QTextCodec *codec)
{
    if (text.contains(u'\n'))
        return Refusal::LineFeed;
    if (!encodes(text, codec))
        return Refusal::Unencodable;
    return Refusal::None;
}

SettingsFormat::Refusal SettingsFormat::refusalForPicked(QStringView path, QTextCodec *codec)
{
    if (path.contains(QChar::ReplacementCharacter))
        return Refusal::Unencodable;
    return refusalFor(path, codec);
}

QStringList SettingsFormat::splitLines(const QString &text)
{
    QStringList lines;
    LineSplitter(text).forEachLine(
        [&](Span line) { lines.append(text.mid(line.start, line.length)); });
    return lines;
}

bool SettingsFormat::loadable(qint64 fileBytes, qint64 lineFeeds, qint64 memoryBytes,
                              int pointerBytes)
{
    // Decoding gives at most one UTF-16 unit a byte, so a text decoded whole is no longer
    // than the file.
    if (fileBytes < 0 || lineFeeds < 0 || lineFeeds > fileBytes
        || (memoryBytes > 0 && fileBytes > memoryBytes / 4)
        || fileBytes > std::numeric_limits<int>::max()
        || !SettingEntries::fitsPool(fileBytes, pointerBytes))
        return false;
    if (pointerBytes >= 8)
        return true; // the limits above come first by far
    // The file's bytes are kept as the rows' text, and the rows take a few bytes each and a
    // bit for where a save's pieces start: at most one per line, plus two reserved. A save adds
    // only its pieces on their way to the file. The peak is a load that counts the lines a person
    // reads in the file otherwise (a lone "\r", a NUL byte, a byte-order mark): it decodes the
    // whole text once, at two bytes a byte, beside the bytes and the rows.
    const qint64 rows = lineFeeds + 2;
    const qint64 savePieces = qint64(4) << 20;
    const qint64 peak
        = 3 * fileBytes + rows * SettingEntries::rowBytes() + (rows + 63) / 64 * 8 + savePieces;
    return peak <= budget32;
}

qint64 SettingsFormat::largestLoadable(qint64 memoryBytes, int pointerBytes)
{
    // loadable() only gets stricter as the file grows, so halving finds its edge.
    qint64 low = 0;
    qint64 high = std::numeric_limits<int>::max();
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (loadable(middle, 0, memoryBytes, pointerBytes))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

SettingsFormat::Loaded SettingsFormat::parse(QByteArray bytes, QTextCodec *codec)
{
    try {
        return parseAll(bytes, codec);
    } catch (const std::bad_alloc &) {
        // No room for it in this process: too large here, whatever loadable() said.
        Loaded loaded;
        loaded.tooLarge = true;
        return loaded;
    }
}

SettingsFormat::Encoded SettingsFormat::encode(const QString &programName,
                                               const SettingEntries &entries, QTextCodec *codec)
{
    try {
        return encodeAll(programName, entries, codec);
    } catch (const std::bad_alloc &) {
        Encoded encoded;
        encoded.outOfMemory = true;
        return encoded;
    }
}

SettingsFormat::Loaded SettingsFormat::parseAll(QByteArray &bytes, QTextCodec *codec)
{
    Loaded loaded;
    // Only a 32-bit process needs the exact count; on 64 bits the sizes alone decide.
    constexpr bool narrow = sizeof(void *) < 8;
    const qint64 lineFeeds = narrow ? std::count(bytes.begin(), bytes.end(), '\n') : 0;
    // The machine's memory was weighed before the bytes were read; what is left is what
    // this process can address.
    if (!loadable(bytes.size(), lineFeeds, 0)) {
        loaded.tooLarge = true;
        return loaded;
    }
    const DecodeTable *table = DecodeTable::forCodec(codec);
    if (table && !table->cutsAtLowBytes())
        table = nullptr;
    loaded.droppedBytes = droppedTrailingBytes(bytes, codec);
    // The bytes the text comes from: a lead byte cut off at the very end gives nothing.
    const QByteArrayView read = QByteArrayView(bytes).first(bytes.size() - loaded.droppedBytes);
    QString unmarkedFirstLine;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const qsizetype end = bytes.indexOf('\n');
        unmarkedFirstLine = codec->toUnicode(bytes.mid(3, end < 0 ? -1 : end - 3));
        if (unmarkedFirstLine.isNull())
            unmarkedFirstLine = QLatin1String("");
    }
    const qint64 rowsExpected = narrow ? lineFeeds + 2 : expectedRows(bytes);
    const int rowsReserved = int(qMin<qint64>(rowsExpected, std::numeric_limits<int>::max()));

    // Only a lone "\r", a NUL byte or a byte-order mark makes a person read other lines than
    // the load does. A "\r" before "\r\n" counts: it may be the end of a line of its own.
    qsizetype loneCarriageReturns = 0;
    const auto personReadsOtherLines = [&] {
        return loneCarriageReturns > 0 || loaded.nulBytes > 0 || !unmarkedFirstLine.isNull();
    };
    // The text, whole, only where it is needed: a codec with no table, or lines to count.
    QString text;
    if (table) {
        // The file's bytes are the rows' text: names and values are spans of them. One pass
        // over them cuts the lines and finds what else the load must know.
        loaded.entries = SettingEntries(bytes, table);
        loaded.entries.reserve(rowsReserved);
        LineScan lines(read, *table);
        readLines(
            &lines, &loaded,
            [&](const LineScan::Line &line) { return line.length > 0 && read[line.start] == '['; },
            [&](const LineScan::Line &line) { addEntry(&loaded.entries, *table, read, line); },
            [&](const LineScan::Line &line) {
                return EntryLine::programName(
                           table->decodedSpan(read.sliced(line.start, line.length),
                                              SettingEntries::whole))
                    .toString();
            });
        loaded.invalidBytes = lines.replacements();
        loaded.nulBytes = lines.nulBytes();
        loneCarriageReturns = lines.loneCarriageReturns();
        if (personReadsOtherLines()) {
            qsizetype replacements = 0;
            text = table->decode(bytes, &replacements);
        }
    } else {
        loaded.nulBytes = rareCount(bytes, '\0');
        for (qsizetype at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1))
            loneCarriageReturns += at + 1 == bytes.size() || bytes[at + 1] != '\n';
        if (const DecodeTable *anyTable = DecodeTable::forCodec(codec)) {
            text = anyTable->decode(bytes, &loaded.invalidBytes);
        } else {
            text = codec->toUnicode(bytes);
            loaded.invalidBytes = rareCount(QStringView(text), QChar(replacementCharacter));
        }
        // The decoded text is the pool: names and values are spans of it.
        loaded.entries = SettingEntries(text);
        loaded.entries.reserve(rowsReserved);
        LineSplitter lines(text);
        readLines(
            &lines, &loaded, [&](Span line) { return line.length > 0 && text[line.start] == u'['; },
            [&](Span line) { addEntry(&loaded.entries, text, line); },
            [&](Span line) {
                return EntryLine::programName(QStringView(text).mid(line.start, line.length))
                    .toString();
            });
    }
    loaded.invalidBytes += loaded.droppedBytes;
    if (personReadsOtherLines()) {
        const LostLines::Count lost = LostLines::count(text, unmarkedFirstLine, loaded.programName);
        loaded.lostLines = lost.lines;
        loaded.nameLineLost = lost.nameLine;
    }
    return loaded;
}

SettingsFormat::Encoded SettingsFormat::encodeAll(const QString &programName,
                                                  const SettingEntries &entries, QTextCodec *codec)
{
    ChunkEncoder out(codec, encodedSizeBound(programName, entries));
    putAll(&out, programName, entries);
    // The whole text was checked in one go; only when it fails is the guilty row looked for.
    if (refusedAny(out, entries))
        return locateRefusal(programName, entries, codec);

    Encoded encoded;
    encoded.bytes = out.takeBytes();
    encoded.replacesInvalidBytes = out.counts().replacements > 0;
    return encoded;
}

SettingsFormat::Checked SettingsFormat::check(const QString &programName,
                                              const SettingEntries &entries, QTextCodec *codec)
{
    if (const Refusal r = refusalFor(programName, codec); r != Refusal::None)
        return refuse<Checked>(r, -1);
    Checked checked;
    checked.replacesInvalidBytes = programName.contains(QChar(replacementCharacter));
    // A kept line holds nothing a save refuses or replaces: only rows that start pieces are
    // looked at.
    for (int row = entries.nextPieceStart(0); row < entries.count();
         row = entries.nextPieceStart(row + 1)) {
        // Decoded text holds no line feed and encodes back: only a changed row may be refused.
        if (!entries.isAsRead(row)) {
            Refusal r = refusalFor(entries.name(row), codec);
            if (r == Refusal::None)
                r = refusalFor(entries.value(row), codec);
            if (r != Refusal::None)
                return refuse<Checked>(r, row);
        }
        if (!checked.replacesInvalidBytes && !entries.savesItsBytes(row))
            checked.replacesInvalidBytes = entries.holdsReplacement(row);
    }
    return checked;
}

bool SettingsFormat::encodeTo(const QString &programName, const SettingEntries &entries,
                              QTextCodec *codec, const ByteSink &sink)
{
    ChunkEncoder out(codec, sink, encodedSizeBound(programName, entries, ChunkEncoder::reserveCap));
    putAll(&out, programName, entries);
    return out.sinkTookAll() && !refusedAny(out, entries);
}
