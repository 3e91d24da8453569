#include "textadvances.h"

#include "decodetable.h"

#include <QByteArrayView>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace {
// The units whose width in a run of text is the sum of their own advances, as
// [first, end) ranges. With QFont::PreferNoShaping Qt shapes only the scripts that need
// OpenType; every other run is its glyphs' advances side by side. A punctuation mark or
// symbol (script Common) joins the run of its neighbours, and a run's script picks its
// font: Latin, Greek, Cyrillic and Han pick the same one for it as it is measured alone,
// Kana, Hangul and Bopomofo a CJK font first, so these stay out and their text is
// measured as a whole, as are the scripts Qt shapes, the few symbols whose font differs
// by the script beside them, and U+FFFC, which Qt lays out as an object.
constexpr std::pair<char16_t, char16_t> simpleAdvances[] = {
    { 0x20, 0x2EA },    { 0x2EC, 0x300 },   { 0x370, 0x530 },   { 0x2010, 0x2028 },
    { 0x2030, 0x205F }, { 0x20A0, 0x20C1 }, { 0x2100, 0x2300 }, { 0x2312, 0x2313 },
    { 0x2460, 0x2700 }, { 0x2E80, 0x3040 }, { 0x3220, 0x3260 }, { 0x3280, 0x32D0 },
    { 0x3358, 0xA000 }, { 0xF900, 0xFB00 }, { 0xFE30, 0xFE70 }, { 0xFF00, 0xFF66 },
    { 0xFFE0, 0xFFF0 },
};
} // namespace

// Marks, controls and unassigned units inside the ranges are never simple.
bool TextAdvances::isSimple(char16_t unit)
{
    for (const auto &[first, end] : simpleAdvances) {
        if (unit >= first && unit < end) {
            switch (QChar(unit).category()) {
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_NotAssigned:
                return false;
            default:
                return true;
            }
        }
    }
    return false;
}

TextAdvances::Table TextAdvances::zeroTable(size_t size)
{
    auto *table = static_cast<qint32 *>(std::calloc(size, sizeof(qint32)));
    Q_CHECK_PTR(table);
    return Table(table);
}

void TextAdvances::clear()
{
    advances = zeroTable(0x10000);
    std::fill(std::begin(byteAdvances), std::end(byteAdvances), 0);
    // Two bytes below 0x80 make a key below 0x8000 in either byte order.
    asciiPairs = zeroTable(0x8000);
    pairAdvances.reset();
    pairsTable = nullptr;
}

qint64 TextAdvances::width(QStringView text, int limitPixels, const QFontMetricsF &metrics)
{
    qint64 sum = 0;
    add(text.utf16(), text.utf16() + text.size(), qint64(limitPixels) * unitsPerPixel, metrics,
        &sum);
    return sum;
}

qint64 TextAdvances::widthOfBytes(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                                  const QFontMetricsF &metrics)
{
    const qint32 *const advance = advances.get();
    const qint64 limit = qint64(limitPixels) * unitsPerPixel;
    const auto *in = reinterpret_cast<const quint8 *>(bytes.data());
    const quint8 *const end = in + bytes.size();
    // The blocks of width(QStringView), each unit decoded as it is summed; an ASCII byte is
    // its own unit.
    qint64 sum = 0;
    while (in < end) {
        const quint8 *const blockStart = in;
        qint64 blockSum = 0;
        qint32 all = -1;
        qsizetype n = 0;
        // Eight ASCII bytes at a time, each its own unit: no test per byte on the common runs.
        for (quint64 word; n + 8 <= block && end - in >= 8; n += 8, in += 8) {
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080u)
                break;
            for (int i = 0; i < 8; ++i) {
                all &= advance[in[i]];
                blockSum += advance[in[i]];
            }
        }
        for (; n < block && in < end; ++n) {
            char16_t unit = *in;
            int length = 1;
            if (unit >= 0x80) {
                unit = table.unitAt(in, end, &length);
                // Next time the pair costs one load.
                if (length == 2 && advance[unit] < 0)
                    keepPair(table, in, advance[unit]);
            }
            in += length;
            all &= advance[unit];
            blockSum += advance[unit];
        }
        if (all < 0) {
            blockSum = -blockSum;
        } else {
            char16_t units[block];
            const QByteArrayView blockBytes(blockStart, in - blockStart);
            const qsizetype decoded = table.decodeSpan(blockBytes, units, block);
            blockSum = measuredWidth(units, units + decoded, metrics);
            if (blockSum == notSimple)
                return notSimple;
        }
        sum += blockSum;
        if (sum > limit)
            break;
    }
    return sum;
}

void TextAdvances::keepByte(quint8 byte, qint32 entry)
{
    byteAdvances[byte] = entry;
    for (int other = 0; other < 0x80; ++other) {
        if (byteAdvances[other] >= 0)
            continue;
        const quint8 pairs[2][2] = { { byte, quint8(other) }, { quint8(other), byte } };
        for (const quint8 *pair : pairs)
            asciiPairs[pairKey(pair)] = entry + byteAdvances[other];
    }
}

void TextAdvances::keepPair(const DecodeTable &table, const quint8 *pair, qint32 entry)
{
    if (&table != pairsTable) {
        // Only once a file holds a pair; a table of another codec starts anew.
        pairAdvances = zeroTable(0x8000);
        pairsTable = &table;
    }
    pairAdvances[size_t((pair[0] & 0x7F) << 8 | pair[1])] = entry;
}

bool TextAdvances::add(const char16_t *at, const char16_t *end, qint64 limit,
                       const QFontMetricsF &metrics, qint64 *sum)
{
    const qint32 *const table = advances.get();
    while (at < end) {
        const char16_t *const blockEnd = at + std::min(block, qsizetype(end - at));
        // Integer sums and no branch per unit: the loop runs as fast as the table loads.
        qint64 blockSum = 0;
        qint32 all = -1;
        for (const char16_t *unit = at; unit < blockEnd; ++unit) {
            all &= table[*unit];
            blockSum += table[*unit];
        }
        if (all < 0) {
            blockSum = -blockSum;
        } else {
            blockSum = measuredWidth(at, blockEnd, metrics);
            if (blockSum == notSimple) {
                *sum = notSimple;
                return false;
            }
        }
        *sum += blockSum;
        if (*sum > limit)
            return false;
        at = blockEnd;
    }
    return true;
}

// The slow way through a block that holds a unit not measured yet or not simple.
qint64 TextAdvances::measuredWidth(const char16_t *begin, const char16_t *end,
                                   const QFontMetricsF &metrics)
{
    qint64 sum = 0;
    for (const char16_t *unit = begin; unit < end; ++unit) {
        qint32 &entry = advances[*unit];
        if (entry == 0) {
            if (!isSimple(*unit)) {
                entry = notSimpleMark;
            } else {
                const auto advance
                    = qint32(std::lround(metrics.horizontalAdvance(QChar(*unit)) * unitsPerPixel));
                if (advance == 0) // not kept, see the tables
                    continue;
                entry = -advance;
                if (*unit < 0x80)
                    keepByte(quint8(*unit), entry);
            }
        }
        if (entry == notSimpleMark)
            return notSimple;
        sum -= entry;
    }
    return sum;
}
