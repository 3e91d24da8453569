#include "settingsformat.h"

#include <QTextCodec>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;
// QTextCodec takes lengths as int.
constexpr qsizetype codecChunk = std::numeric_limits<int>::max() / 2;

struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
};

// Cuts text into lines the way QTextStream::readLine does: at each "\n",
// dropping one "\r" right before it; a last line without "\n" is still a line,
// and a "\r" that ends the whole text is dropped as well.
class LineSplitter
{
public:
    explicit LineSplitter(QStringView text)
        : text(text)
    {
    }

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
        if (end > start && text[end - 1] == u'\r')
            --end;
        *line = { start, end - start };
        return true;
    }

private:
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

Span programNameSpan(QStringView text, Span line)
{
    const qsizetype p = text.mid(line.start, line.length).indexOf(u'=');
    if (p < 0)
        return line;
    return { line.start + p + 1, line.length - p - 1 };
}

void addEntry(SettingEntries *entries, QStringView text, Span line)
{
    if (line.length == 0)
        return;
    const char16_t letter = text[line.start].unicode();
    const QStringView lineText = text.mid(line.start, line.length);
    const qsizetype p = lineText.indexOf(u'=');

    const Span value = p < 0 ? line : Span { line.start + p + 1, line.length - p - 1 };
    // The second character is skipped unexamined; the name ends at the first "="
    // unless there is none or it is that second character.
    Span name { line.start, 0 };
    if (line.length >= 3)
        name = (p < 0 || p == 1) ? Span { line.start + 2, line.length - 2 }
                                 : Span { line.start + 2, p - 2 };

    SettingItem::Kind kind;
    switch (letter) {
    case u'L':
    case u'l':
        entries->appendBooleanSpan(name.start, name.length,
                                   value.length == 1 && text[value.start] == u'1');
        return;
    case u'S':
    case u's':
        kind = SettingItem::Text;
        break;
    case u'P':
    case u'p':
        kind = SettingItem::Path;
        break;
    case u'F':
    case u'f':
        kind = SettingItem::File;
        break;
    default:
        return;
    }
    entries->appendSettingSpan(kind, name.start, name.length, value.start, value.length);
}

QStringView kindPrefix(SettingItem::Kind kind)
{
    switch (kind) {
    case SettingItem::File:
        return u"F.";
    case SettingItem::Path:
        return u"P.";
    case SettingItem::Text:
        break;
    }
    return u"S.";
}

struct CharacterCounts
{
    qsizetype lineFeeds = 0;
    qsizetype replacements = 0;
    qsizetype surrogates = 0;
};

CharacterCounts countCharacters(QStringView text)
{
    // Branch-free, so that the compiler can vectorise it.
    CharacterCounts counts;
    const char16_t *const end = text.utf16() + text.size();
    for (const char16_t *c = text.utf16(); c != end; ++c) {
        const char16_t u = *c;
        counts.lineFeeds += u == u'\n';
        counts.replacements += u == replacementCharacter;
        counts.surrogates += (u & 0xF800) == 0xD800;
    }
    return counts;
}

// Encodes text in codec-sized pieces, never splitting a surrogate pair;
// invalidChars counts what the codec could not encode.
QByteArray encodeAll(QStringView text, QTextCodec *codec, QTextCodec::ConverterState *state)
{
    if (text.size() <= codecChunk)
        return codec->fromUnicode(text.data(), int(text.size()), state);
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = qMin(text.size() - at, codecChunk);
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            ++n;
        bytes += codec->fromUnicode(text.data() + at, int(n), state);
        at += n;
    }
    return bytes;
}

// What the codec makes of each character of the Basic Multilingual Plane, for
// stateless codecs like GBK whose bytes for one character never hold a line
// feed: none, one or two bytes, the same whatever stands around it. Encoding
// through the table gives the codec's own bytes several times faster; a codec
// of another shape, or a text with surrogates, goes through the codec itself.
class CodecTable
{
public:
    static const CodecTable *forCodec(QTextCodec *codec)
    {
        // Built on the first save and kept: the one GUI thread saves, and the process
        // uses one file codec, so a table for another codec only comes in tests.
        static QTextCodec *builtFor = nullptr;
        static std::unique_ptr<CodecTable> table;
        if (codec != builtFor) {
            builtFor = codec;
            table.reset(new CodecTable(codec));
            if (!table->usable)
                table.reset();
        }
        return table.get();
    }

    // Appends the bytes of text, which holds no surrogates, and returns how
    // many of its characters the codec cannot encode.
    qsizetype encode(QStringView text, QByteArray *bytes) const
    {
        const qsizetype start = bytes->size();
        bytes->resize(start + 2 * text.size());
        char *out = bytes->data() + start;
        qsizetype invalid = 0;
        for (const QChar c : text) {
            if (c.unicode() < 0x80 && asciiIsItself) {
                *out++ = char(c.unicode());
                continue;
            }
            const Code code = codes[c.unicode()];
            out[0] = char(code.bytes[0]);
            out[1] = char(code.bytes[1]);
            out += code.length;
            invalid += code.invalid;
        }
        bytes->resize(out - bytes->constData());
        return invalid;
    }

private:
    struct Code
    {
        quint8 bytes[2] = { 0, 0 };
        quint8 length = 0;
        quint8 invalid = 1;
    };

    explicit CodecTable(QTextCodec *codec)
        : codes(0x10000)
    {
        // Every character followed by a line feed, in one call: the line feeds
        // then mark where each character's bytes end.
        QString all;
        all.reserve(2 * 0x10000);
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (!QChar::isSurrogate(u) && u != u'\n')
                all.append(QChar(char16_t(u))).append(u'\n');
        }
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray encoded = codec->fromUnicode(all.constData(), int(all.size()), &state);
        if (codec->fromUnicode(QStringLiteral("\n")) != "\n")
            return;
        codes[u'\n'] = { { '\n', 0 }, 1, 0 };

        qsizetype at = 0;
        qsizetype invalidChars = 0;
        for (qsizetype i = 0; i < all.size(); i += 2) {
            const qsizetype end = encoded.indexOf('\n', at);
            if (end < 0 || end - at > 2)
                return;
            const char16_t u = all[i].unicode();
            Code &code = codes[u];
            code.length = quint8(end - at);
            for (int b = 0; b < code.length; ++b)
                code.bytes[b] = quint8(encoded[at + b]);
            // The codec writes "?" for what it cannot encode, and nothing for what it skips.
            code.invalid
                = code.length == 0 || (code.length == 1 && code.bytes[0] == '?' && u != u'?');
            invalidChars += code.invalid;
            at = end + 1;
        }
        usable = at == encoded.size() && invalidChars == state.invalidChars;
        asciiIsItself = true;
        for (char16_t u = 0; u < 0x80; ++u)
            asciiIsItself = asciiIsItself && codes[u].length == 1 && codes[u].bytes[0] == u;
    }

    std::vector<Code> codes;
    bool usable = false;
    bool asciiIsItself = false;
};

// Encodes a text given in pieces through a small buffer that stays in the
// cache, counting the characters that matter as it goes: building the whole
// text first would cost as much again as encoding it.
class ChunkEncoder
{
public:
    ChunkEncoder(QTextCodec *codec, qsizetype expectedSize)
        : codec(codec)
        , table(CodecTable::forCodec(codec))
    {
        bytes.reserve(expectedSize);
    }

    void put(QStringView piece)
    {
        if (used + piece.size() > bufferSize) {
            flush();
            if (piece.size() > bufferSize) {
                encode(piece);
                return;
            }
        }
        std::copy(piece.begin(), piece.end(), buffer.begin() + used);
        used += piece.size();
    }

    void finish() { flush(); }
    const CharacterCounts &counts() const { return characterCounts; }
    qsizetype invalidChars() const { return state.invalidChars + tableInvalidChars; }
    QByteArray takeBytes() { return std::move(bytes); }

private:
    static constexpr qsizetype bufferSize = 32768;

    void flush()
    {
        encode(QStringView(buffer.data(), used));
        used = 0;
    }

    void encode(QStringView text)
    {
        if (text.isEmpty())
            return;
        const CharacterCounts c = countCharacters(text);
        characterCounts.lineFeeds += c.lineFeeds;
        characterCounts.replacements += c.replacements;
        characterCounts.surrogates += c.surrogates;
        if (table && c.surrogates == 0)
            tableInvalidChars += table->encode(text, &bytes);
        else
            bytes += encodeAll(text, codec, &state);
    }

    QTextCodec *codec;
    const CodecTable *table;
    qsizetype tableInvalidChars = 0;
    QTextCodec::ConverterState state;
    CharacterCounts characterCounts;
    std::array<QChar, bufferSize> buffer;
    qsizetype used = 0;
    QByteArray bytes;
};

// GBK has no surrogates, and Qt's encoder drops a lone one without counting it;
// a replacement character is counted by the encoder but is not the caller's doing.
bool encodes(QStringView text, QTextCodec *codec)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true; // ASCII, without a trip through the codec
    const CharacterCounts counts = countCharacters(text);
    if (counts.surrogates > 0)
        return false;
    QTextCodec::ConverterState state;
    encodeAll(text, codec, &state);
    return state.invalidChars <= counts.replacements;
}

SettingsFormat::Encoded refuse(SettingsFormat::Encoded::Refusal refusal, int row)
{
    SettingsFormat::Encoded refused;
    refused.refusal = refusal;
    refused.refusedRow = row;
    return refused;
}

// Finds the first text in file order that the file cannot hold.
SettingsFormat::Encoded locateRefusal(const QString &programName, const SettingEntries &entries,
                                      QTextCodec *codec)
{
    using Refusal = SettingsFormat::Encoded::Refusal;
    if (const Refusal r = SettingsFormat::valueRefusal(programName, codec); r != Refusal::None)
        return refuse(r, -1);
    for (int row = 0; row < entries.count(); ++row) {
        Refusal r = SettingsFormat::refusalFor(entries.name(row), codec);
        if (r == Refusal::None)
            r = SettingsFormat::valueRefusal(entries.value(row), codec);
        if (r != Refusal::None)
            return refuse(r, row);
    }
    Q_ASSERT_X(false, "SettingsFormat::encode", "a refused text was not found again");
    return refuse(Refusal::Unencodable, -1);
}

} // namespace

SettingsFormat::Encoded::Refusal SettingsFormat::valueRefusal(QStringView text, QTextCodec *codec)
{
    // A "\r" that ends a line is read back as part of its line end.
    if (text.endsWith(u'\r'))
        return Encoded::Refusal::LineFeed;
    return refusalFor(text, codec);
}

SettingsFormat::Encoded::Refusal SettingsFormat::refusalFor(QStringView text, QTextCodec *codec)
{
    if (text.contains(u'\n'))
        return Encoded::Refusal::LineFeed;
    if (!encodes(text, codec))
        return Encoded::Refusal::Unencodable;
    return Encoded::Refusal::None;
}

SettingsFormat::Encoded::Refusal SettingsFormat::refusalForPicked(QStringView path,
                                                                  QTextCodec *codec)
{
    if (path.contains(QChar::ReplacementCharacter))
        return Encoded::Refusal::Unencodable;
    return valueRefusal(path, codec);
}

QStringList SettingsFormat::splitLines(const QString &text)
{
    QStringList lines;
    LineSplitter splitter(text);
    Span line;
    while (splitter.next(&line))
        lines.append(text.mid(line.start, line.length));
    return lines;
}

bool SettingsFormat::loadable(qint64 fileBytes, qint64 lineFeeds, int pointerBytes)
{
    // Decoding gives at most one UTF-16 unit a byte, so the pool is no longer than the file.
    if (fileBytes < 0 || lineFeeds < 0 || lineFeeds > fileBytes
        || fileBytes > std::numeric_limits<int>::max()
        || !SettingEntries::fitsPool(fileBytes, pointerBytes))
        return false;
    if (pointerBytes >= 8)
        return true; // the limits above come first by far
    // The peak is a save: the pool (two bytes a character), the rows, and the encoder's
    // output reserved at two bytes a character plus five written characters a row. A
    // load takes less: the file's bytes, the pool and the rows. Rows are at most one
    // per line, plus two reserved.
    const qint64 rows = lineFeeds + 2;
    const qint64 peak = 4 * fileBytes + rows * (SettingEntries::rowBytes() + 10) + 4096;
    return peak <= budget32;
}

qint64 SettingsFormat::largestLoadable(int pointerBytes)
{
    // loadable() only gets stricter as the file grows, so halving finds its edge.
    qint64 low = 0;
    qint64 high = std::numeric_limits<int>::max();
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (loadable(middle, 0, pointerBytes))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

SettingsFormat::Loaded SettingsFormat::parse(const QByteArray &bytes, QTextCodec *codec)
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

SettingsFormat::Loaded SettingsFormat::parseAll(const QByteArray &bytes, QTextCodec *codec)
{
    Loaded loaded;
    const qint64 lineFeeds = std::count(bytes.begin(), bytes.end(), '\n');
    if (!loadable(bytes.size(), lineFeeds)) {
        loaded.tooLarge = true;
        return loaded;
    }
    {
        QString decoded = codec->toUnicode(bytes);
        loaded.invalidBytes
            = std::count(decoded.utf16(), decoded.utf16() + decoded.size(), replacementCharacter);
        // The decoded text is the pool: names and values are spans of it.
        loaded.entries = SettingEntries(std::move(decoded));
    }
    loaded.droppedBytes = droppedTrailingBytes(bytes, codec);
    loaded.invalidBytes += loaded.droppedBytes;
    loaded.nulBytes = std::count(bytes.begin(), bytes.end(), '\0');
    for (qsizetype at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1))
        loaded.loneCarriageReturns += at + 1 == bytes.size() || bytes[at + 1] != '\n';
    loaded.byteOrderMark = bytes.startsWith("\xEF\xBB\xBF");
    // At most one row per pass and one pass per line: spares the regrowth.
    loaded.entries.reserve(int(qMin<qint64>(lineFeeds + 2, std::numeric_limits<int>::max())));

    const QStringView text = loaded.entries.textPool();
    LineSplitter lines(text);
    Span line;
    bool haveLine = lines.next(&line);
    while (haveLine) {
        // The line after a header is its name line; it is looked at in the
        // header's pass and then again in its own.
        Span nextLine;
        const bool haveNext = lines.next(&nextLine);
        Span current = line;
        if (current.length > 0 && text[current.start] == u'[') {
            current = haveNext ? nextLine : Span {};
            const Span name = programNameSpan(text, current);
            loaded.programName = text.mid(name.start, name.length).toString();
            if (loaded.programName.isNull())
                loaded.programName = QLatin1String("");
        }
        addEntry(&loaded.entries, text, current);
        line = nextLine;
        haveLine = haveNext;
    }
    return loaded;
}

SettingsFormat::Encoded SettingsFormat::encodeAll(const QString &programName,
                                                  const SettingEntries &entries, QTextCodec *codec)
{
    // GBK takes one or two bytes per UTF-16 unit. Reserving for two means the
    // output never moves while it grows, and pages it does not fill are never touched.
    // In 64 bits: twice a full 32-bit pool is past what a 32-bit qsizetype holds.
    qint64 size = 14 + programName.size();
    for (int row = 0; row < entries.count(); ++row)
        size += entries.name(row).size() + entries.value(row).size() + 5;
    ChunkEncoder out(codec,
                     qsizetype(qMin<qint64>(2 * size, std::numeric_limits<qsizetype>::max() / 2)));
    out.put(u"[setup]\nname=");
    out.put(programName);
    out.put(u"\n");
    for (int row = 0; row < entries.count(); ++row) {
        if (entries.isBooleanEntry(row)) {
            out.put(u"L.");
            out.put(entries.name(row));
            out.put(entries.isOn(row) ? u"=1\n" : u"=0\n");
        } else {
            out.put(kindPrefix(entries.kind(row)));
            out.put(entries.name(row));
            out.put(u"=");
            out.put(entries.value(row));
            out.put(u"\n");
        }
    }
    out.finish();

    // The whole text was checked in one go; only when it fails is the guilty row looked for.
    const CharacterCounts &counts = out.counts();
    bool endsInReturn = programName.endsWith(u'\r');
    for (int row = 0; row < entries.count() && !endsInReturn; ++row)
        endsInReturn = entries.value(row).endsWith(u'\r');
    if (counts.lineFeeds != qsizetype(entries.count()) + 2 || counts.surrogates > 0
        || out.invalidChars() > counts.replacements || endsInReturn)
        return locateRefusal(programName, entries, codec);

    Encoded encoded;
    encoded.bytes = out.takeBytes();
    encoded.replacesInvalidBytes = counts.replacements > 0;
    return encoded;
}
