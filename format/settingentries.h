#pragma once

#include "decodetable.h"
#include "piecestarts.h"
#include "settingitem.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <limits>
#include <vector>

// The rows of the settings list in file order, stored compactly so that a
// million of them stay small: a row read from the file is 12 bytes of spans into
// the file's own bytes, decoded only when a name or value is asked for. Values
// set since, and the texts of rows made without a file, live in a text pool.
// A row is either a Boolean entry (a check box) or a SettingItem of a kind;
// isBooleanEntry() tells them apart and kind() means something only for the latter.
class SettingEntries
{
public:
    static constexpr qsizetype whole = std::numeric_limits<qsizetype>::max();

    // Where a name or value lies: bytes of the file, which decoder() decodes, or text.
    struct Source
    {
        QByteArrayView bytes;
        QStringView text;
        bool isBytes = false;
    };

    SettingEntries() = default;
    // Rows added with the *Span functions refer to positions in the file's bytes, which
    // table decodes; it must cut at low bytes (DecodeTable::cutsAtLowBytes()). allValid:
    // the bytes decode to no replacement character, so no span needs looking at for one.
    SettingEntries(QByteArray bytes, const DecodeTable *table, bool allValid = false);
    // Or to positions in text already decoded, for a codec with no such table.
    explicit SettingEntries(QString text);

    int count() const { return int(rows.size()); }
    void reserve(int rowCount)
    {
        rows.reserve(size_t(rowCount));
        pieceStarts.reserve(rowCount);
    }

    bool isBooleanEntry(int row) const { return rows[size_t(row)].bits & checkBoxBit; }
    SettingItem::Kind kind(int row) const;
    bool isOn(int row) const { return rows[size_t(row)].bits & onBit; }
    // Whether the row's texts are still as a load decoded them: added by span and never
    // changed since. Decoded text holds no line feed and encodes back, so a save checks
    // only the other rows in full.
    bool isAsRead(int row) const { return rows[size_t(row)].bits & asReadBit; }

    // Column 0, and column 1 (always empty for a Boolean entry), at most limit units.
    QString name(int row, qsizetype limit = whole) const { return textOf(nameSource(row), limit); }
    QString value(int row, qsizetype limit = whole) const
    {
        return textOf(valueSource(row), limit);
    }
    // The text of a list column: the name, the value, or nothing for any other column.
    QString columnText(int row, int column, qsizetype limit = whole) const
    {
        return textOf(columnSource(row, column), limit);
    }
    Source nameSource(int row) const;
    // For a pass over every name: of a row whose name is a span of fileBytes(), that span
    // and whether the row is a Boolean entry, both from the row's 12 bytes; false for any
    // other row.
    bool nameSpan(int row, QByteArrayView *name, bool *boolean) const
    {
        const Row &r = rows[size_t(row)];
        if (r.bits & sideBit)
            return false;
        *name = QByteArrayView(bytes.constData() + r.start, r.bits >> nameLengthShift);
        *boolean = r.bits & checkBoxBit;
        return true;
    }
    Source valueSource(int row) const;
    Source columnSource(int row, int column) const
    {
        return column == 0 ? nameSource(row) : column == 1 ? valueSource(row) : Source();
    }
    const DecodeTable *decoder() const { return table; }
    // The file's bytes that spans point into; empty for entries made from text.
    QByteArrayView fileBytes() const { return bytes; }
    QString textOf(const Source &source, qsizetype limit = whole) const;
    // Whether the row's bytes, as read and all valid, are what a save writes for its name
    // and value: decoding and encoding again would give them back.
    bool savesItsBytes(int row) const;
    // Whether the texts a save writes for the row hold replacement characters.
    bool holdsReplacement(int row) const;
    // The most bytes a save writes for the row's name and value.
    qint64 savedSizeBound(int row) const;
    // Where the line a save writes for the row already stands, byte for byte, in the file's
    // bytes; false when it must be written some other way.
    bool keptLine(int row, QByteArrayView *line) const;
    // The first row at or after row where a save starts a piece of its own, or count(): the
    // rows from there up to the next such row are kept lines one after another in the file's
    // bytes, saved as one piece of them. Every row that a save must look at starts a piece.
    int nextPieceStart(int row) const { return pieceStarts.next(row); }

    void setOn(int row, bool on);
    // Replaces the value of a SettingItem row; Boolean entries keep an empty column 1.
    // A value that would outgrow the text pool's 32-bit range is not taken. The old text
    // is reclaimed once the texts replaced outweigh the rest of the pool.
    void setValue(int row, QStringView newValue);

    // Rows whose texts are copied into the pool: how the tests make entries without a file.
    // They stay in the class, as only it reaches the pool; a load adds rows by span.
    void appendBoolean(QStringView name, bool on);
    void appendSetting(SettingItem::Kind kind, QStringView name, QStringView value);
    // The same, with name and value given as positions in the bytes or the text the
    // entries were made with. clean: the caller knows that the spans' bytes decode to no
    // replacement character (a load learns it of each line as it cuts them), so they need
    // no looking at for one.
    void appendBooleanSpan(qsizetype nameStart, qsizetype nameLength, bool on, bool clean = false);
    void appendSettingSpan(SettingItem::Kind kind, qsizetype nameStart, qsizetype nameLength,
                           qsizetype valueStart, qsizetype valueLength, bool clean = false);
    // A load's common row, straight from its line in the bytes: a clean line at lineStart of
    // length bytes, a letter and one byte more, then the name up to its first "=" (at equals,
    // 2 or past) and the value after it; a Boolean entry is on for a value of "1". asWritten:
    // the line starts with the letter a save writes for the row, and ".".
    void appendLineRow(bool boolean, SettingItem::Kind kind, bool asWritten, qsizetype lineStart,
                       qsizetype length, qsizetype equals);

    // The text pool: values set since the load, and texts not read from bytes.
    const QString &textPool() const { return pool; }

    // Whether a text pool of this many characters can be addressed by the rows' 32-bit
    // spans and held in one QString by a process with pointers of this many bytes.
    static bool fitsPool(qint64 size, int pointerBytes = int(sizeof(void *)));
    static qint64 maxPoolSize(int pointerBytes = int(sizeof(void *)));
    // The memory one row takes besides its texts.
    static qsizetype rowBytes();

private:
    static constexpr quint32 checkBoxBit = 1u << 0;
    static constexpr quint32 onBit = 1u << 1;
    static constexpr int kindShift = 2; // two bits
    static constexpr quint32 asReadBit = 1u << 4;
    // The row's spans are in sides[start]: a long name, a set value, texts in the pool.
    static constexpr quint32 sideBit = 1u << 5;
    // Where a compact row's value starts: after the name and its "=", at the name, or
    // nameOffset bytes before it, at the start of the line.
    static constexpr int valueShift = 6; // two bits
    static constexpr int nameOffsetShift = 8; // two bits
    static constexpr quint32 nameCleanBit = 1u << 10;
    static constexpr quint32 valueCleanBit = 1u << 11;
    static constexpr int nameLengthShift = 12;
    enum ValueAt : quint32 { afterName, atName, atLineStart };
    static constexpr quint32 longestCompactName = (1u << (32 - nameLengthShift)) - 1;

    struct Row
    {
        quint32 start; // of the name in the bytes, or the index in sides
        quint32 bits;
        quint32 valueLength; // in bytes, of a compact row
    };
    // The spans of a row that the compact form cannot hold.
    struct Side
    {
        quint32 nameStart;
        quint32 nameLength;
        quint32 valueStart;
        quint32 valueLength;
        bool nameInPool;
        bool valueInPool;
    };

    void appendRow(quint32 flags, qsizetype nameStart, qsizetype nameLength, qsizetype valueStart,
                   qsizetype valueLength, bool knownClean);
    // The rows appendRow() does not append in line: of a pool, of bytes not known to be
    // clean, of spans a compact row with its value right after its name cannot hold.
    void appendOtherRow(quint32 flags, qsizetype nameStart, qsizetype nameLength,
                        qsizetype valueStart, qsizetype valueLength, bool knownClean);
    Side sideOf(const Row &r) const;
    Source sourceOf(bool inPool, quint32 start, quint32 length) const;
    bool isClean(qsizetype start, qsizetype length) const;
    // Whether the row's kept line comes right after the row before's in the file's bytes.
    bool followsKeptLine(int row) const;
    // After a change to the row: whether it and the row after it start pieces.
    void rowChanged(int row);
    // Where the line a save writes for a row of these flags and spans ends in the file's bytes
    // when it stands there byte for byte, else -1 (its bytes' validity aside).
    qsizetype keptLineEnd(quint32 flags, qsizetype nameStart, qsizetype nameLength,
                          qsizetype valueStart, qsizetype valueLength) const;
    // The same for a line known to start as a save writes it, up to the "=" at nameEnd.
    qsizetype keptTailEnd(quint32 flags, qsizetype nameEnd, qsizetype valueEnd,
                          qsizetype valueLength) const;
    // After a row is appended: its kept line's span in the file's bytes, or -1 for the end.
    void appendPieceStart(qsizetype lineStart, qsizetype lineEnd);

    // Appends one or two texts to the pool and says where they start, compacting
    // the pool first if needed; false when even the live texts would not fit.
    bool appendToPool(QStringView first, QStringView second, quint32 *firstStart,
                      quint32 *secondStart);
    // The rows' texts alone in a new pool of this capacity, the rows moved onto it.
    QString liveTexts(qint64 capacity);

    QByteArray bytes;
    const DecodeTable *table = nullptr;
    bool bytesAllValid = false;
    QString pool;
    // Characters of the pool that replaced values left behind.
    qint64 staleSize = 0;
    std::vector<Row> rows;
    std::vector<Side> sides;
    // Kept in step with every change to a row, so that a save never looks at every row. Set
    // as each row is appended, from its bytes and clean bits: whatever changes those later
    // must set the row's piece start again (rowChanged()).
    PieceStarts pieceStarts;
    // Where the last row appended ends its kept line, or -1: a load then asks each line once.
    // Unknown after a change to that row, when the rows themselves are asked.
    static constexpr qsizetype unknownKeptEnd = -2;
    qsizetype keptEnd = -1;
};

// Inline: a save and the column widths call these once a row, a million times.
inline SettingEntries::Source SettingEntries::nameSource(int row) const
{
    const Row &r = rows[size_t(row)];
    if (!(r.bits & sideBit))
        return { QByteArrayView(bytes.constData() + r.start, r.bits >> nameLengthShift), {}, true };
    const Side &s = sides[r.start];
    return sourceOf(s.nameInPool, s.nameStart, s.nameLength);
}

inline SettingEntries::Source SettingEntries::valueSource(int row) const
{
    const Row &r = rows[size_t(row)];
    if (r.bits & checkBoxBit)
        return { {}, QStringView(u""), false };
    if (!(r.bits & sideBit)) {
        const quint32 nameLength = r.bits >> nameLengthShift;
        const quint32 nameOffset = (r.bits >> nameOffsetShift) & 3;
        const auto at = ValueAt((r.bits >> valueShift) & 3);
        const quint32 start = at == afterName ? r.start + nameLength + 1
            : at == atName                    ? r.start
                                              : r.start - nameOffset;
        return { QByteArrayView(bytes.constData() + start, r.valueLength), {}, true };
    }
    const Side &s = sides[r.start];
    return sourceOf(s.valueInPool, s.valueStart, s.valueLength);
}

inline void SettingEntries::appendBooleanSpan(qsizetype nameStart, qsizetype nameLength, bool on,
                                              bool clean)
{
    appendRow(checkBoxBit | (on ? onBit : 0) | quint32(SettingItem::Text) << kindShift, nameStart,
              nameLength, nameStart, 0, clean);
}

inline void SettingEntries::appendSettingSpan(SettingItem::Kind kind, qsizetype nameStart,
                                              qsizetype nameLength, qsizetype valueStart,
                                              qsizetype valueLength, bool clean)
{
    appendRow(quint32(kind) << kindShift, nameStart, nameLength, valueStart, valueLength, clean);
}

inline SettingItem::Kind SettingEntries::kind(int row) const
{
    Q_ASSERT_X(!isBooleanEntry(row), "SettingEntries::kind",
               "a Boolean entry has no kind; test isBooleanEntry() first");
    return SettingItem::Kind((rows[size_t(row)].bits >> kindShift) & 3);
}

inline bool SettingEntries::savesItsBytes(int row) const
{
    const Row &r = rows[size_t(row)];
    const quint32 clean = r.bits & checkBoxBit ? nameCleanBit : nameCleanBit | valueCleanBit;
    if ((r.bits & clean) != clean || !(r.bits & asReadBit))
        return false;
    return !(r.bits & sideBit) || !sides[r.start].nameInPool;
}

// Inline, as the two below: a load asks them of every line, while its bytes are at hand. The
// line is the letter and "." just before the name, then "=" and the value, or for a Boolean
// entry "=1" or "=0" as it is on, and the line feed; a value that ends with "\r" is written
// with one more, which a load takes for the line end's.
inline qsizetype SettingEntries::keptLineEnd(quint32 flags, qsizetype nameStart,
                                             qsizetype nameLength, qsizetype valueStart,
                                             qsizetype valueLength) const
{
    static constexpr char kindLetters[] = { 'F', 'P', 'S', 'S' }; // by SettingItem::Kind
    const bool boolean = flags & checkBoxBit;
    const char letter = boolean ? 'L' : kindLetters[(flags >> kindShift) & 3];
    const char *const at = bytes.constData();
    const qsizetype nameEnd = nameStart + nameLength;
    if (nameStart < 2 || at[nameStart - 2] != letter || at[nameStart - 1] != '.')
        return -1;
    if (!boolean && valueStart != nameEnd + 1)
        return -1;
    if (nameEnd >= bytes.size() || at[nameEnd] != '=')
        return -1;
    return keptTailEnd(flags, nameEnd, valueStart + valueLength, valueLength);
}

inline qsizetype SettingEntries::keptTailEnd(quint32 flags, qsizetype nameEnd, qsizetype valueEnd,
                                             qsizetype valueLength) const
{
    const char *const at = bytes.constData();
    if (flags & checkBoxBit) {
        const qsizetype end = nameEnd + 3;
        const bool kept = end <= bytes.size() && at[nameEnd + 1] == (flags & onBit ? '1' : '0')
            && at[nameEnd + 2] == '\n';
        return kept ? end : -1;
    }
    const bool endsWithReturn = valueLength > 0 && at[valueEnd - 1] == '\r';
    const qsizetype end = valueEnd + (endsWithReturn ? 2 : 1);
    const bool kept
        = end <= bytes.size() && (!endsWithReturn || at[valueEnd] == '\r') && at[end - 1] == '\n';
    return kept ? end : -1;
}

// Inline for a load's common row, a clean line with its value right after the name and "=".
inline void SettingEntries::appendRow(quint32 flags, qsizetype nameStart, qsizetype nameLength,
                                      qsizetype valueStart, qsizetype valueLength, bool knownClean)
{
    const bool boolean = flags & checkBoxBit;
    if (!knownClean || !table || nameLength > qsizetype(longestCompactName)
        || (!boolean && valueStart != nameStart + nameLength + 1)) {
        appendOtherRow(flags, nameStart, nameLength, valueStart, valueLength, knownClean);
        return;
    }
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= bytes.size());
    Q_ASSERT(boolean || (valueLength >= 0 && valueStart + valueLength <= bytes.size()));
    flags |= asReadBit | nameCleanBit | (boolean ? 0 : valueCleanBit);
    const qsizetype lineEnd = keptLineEnd(flags, nameStart, nameLength, valueStart, valueLength);
    // Field by field: a row built whole on the stack and copied waits for its own stores. A
    // Boolean entry's value is never read: it is put after the name, as any place will do.
    Row &r = rows.emplace_back();
    r.start = quint32(nameStart);
    r.bits = flags | quint32(afterName) << valueShift | quint32(nameLength) << nameLengthShift;
    r.valueLength = boolean ? 0 : quint32(valueLength);
    appendPieceStart(nameStart - 2, lineEnd);
}

inline void SettingEntries::appendLineRow(bool boolean, SettingItem::Kind kind, bool asWritten,
                                          qsizetype lineStart, qsizetype length, qsizetype equals)
{
    Q_ASSERT(table && lineStart >= 0 && equals >= 2 && equals < length);
    Q_ASSERT(lineStart + length <= bytes.size());
    const char *const at = bytes.constData();
    const qsizetype nameStart = lineStart + 2;
    const qsizetype nameLength = equals - 2;
    const qsizetype valueLength = length - equals - 1;
    const qsizetype valueEnd = lineStart + length;
    const bool on = boolean && valueLength == 1 && at[valueEnd - 1] == '1';
    quint32 flags = (boolean ? checkBoxBit : 0) | (on ? onBit : 0) | quint32(kind) << kindShift;
    if (nameLength > qsizetype(longestCompactName)) {
        appendOtherRow(flags, nameStart, nameLength, boolean ? nameStart : lineStart + equals + 1,
                       boolean ? 0 : valueLength, true);
        return;
    }
    flags |= asReadBit | nameCleanBit | (boolean ? 0 : valueCleanBit)
        | quint32(afterName) << valueShift | quint32(nameLength) << nameLengthShift;
    const qsizetype lineEnd
        = asWritten ? keptTailEnd(flags, lineStart + equals, valueEnd, valueLength) : -1;
    Row &r = rows.emplace_back();
    r.start = quint32(nameStart);
    r.bits = flags;
    r.valueLength = boolean ? 0 : quint32(valueLength);
    appendPieceStart(lineStart, lineEnd);
}

inline void SettingEntries::appendPieceStart(qsizetype lineStart, qsizetype lineEnd)
{
    const bool follows = lineEnd >= 0
        && (keptEnd == lineStart || (keptEnd == unknownKeptEnd && followsKeptLine(count() - 1)));
    pieceStarts.append(!follows);
    keptEnd = lineEnd;
}

inline SettingEntries::Source SettingEntries::sourceOf(bool inPool, quint32 start,
                                                       quint32 length) const
{
    if (inPool)
        return { {}, QStringView(pool).mid(start, length), false };
    return { QByteArrayView(bytes.constData() + start, length), {}, true };
}
