#include "textadvances.h"

#include "decodetable.h"

#include <QByteArrayView>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
// The units whose width in a run of text is the sum of their own advances, as
// [first, end) ranges: printable Latin, Greek, Cyrillic and the CJK blocks. Anything
// else (combining marks, shaped scripts, controls, surrogates) is measured as a whole
// string.
constexpr std::pair<char16_t, char16_t> simpleAdvances[] = {
    { 0x20, 0x300 }, { 0x370, 0x530 }, { 0x2E80, 0xD800 }, { 0xF900, 0xFB00 }, { 0xFF00, 0xFFF0 },
};
} // namespace

void TextAdvances::clear()
{
    advances.clear();
    std::fill(std::begin(byteAdvances), std::end(byteAdvances), notMeasured);
    // Two bytes below 0x80 make a key below 0x8000 in either byte order.
    asciiPairs.assign(0x8000, notMeasured);
    pairAdvances.clear();
    pairsTable = nullptr;
}

void TextAdvances::ensureTable()
{
    if (!advances.empty())
        return;
    // Filled a range at a time: every window builds it, so it costs no test per unit.
    advances.assign(0x10000, notSimpleMark);
    for (const auto &[first, end] : simpleAdvances)
        std::fill(advances.begin() + first, advances.begin() + end, notMeasured);
}

qint64 TextAdvances::width(QStringView text, int limitPixels, const QFontMetricsF &metrics)
{
    ensureTable();
    qint64 sum = 0;
    add(text.utf16(), text.utf16() + text.size(), qint64(limitPixels) * unitsPerPixel, metrics,
        &sum);
    return sum;
}

qint64 TextAdvances::widthOfBytes(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                                  const QFontMetricsF &metrics)
{
    ensureTable();
    const qint32 *const advance = advances.data();
    const qint64 limit = qint64(limitPixels) * unitsPerPixel;
    const auto *in = reinterpret_cast<const quint8 *>(bytes.data());
    const quint8 *const end = in + bytes.size();
    // The blocks of width(QStringView), each unit decoded as it is summed; an ASCII byte is
    // its own unit.
    qint64 sum = 0;
    while (in < end) {
        const quint8 *const blockStart = in;
        qint64 blockSum = 0;
        qint32 marks = 0;
        qsizetype n = 0;
        // Eight ASCII bytes at a time, each its own unit: no test per byte on the common runs.
        for (quint64 word; n + 8 <= block && end - in >= 8; n += 8, in += 8) {
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080u)
                break;
            for (int i = 0; i < 8; ++i) {
                marks |= advance[in[i]];
                blockSum += advance[in[i]];
            }
        }
        for (; n < block && in < end; ++n) {
            char16_t unit = *in;
            int length = 1;
            if (unit >= 0x80) {
                unit = table.unitAt(in, end, &length);
                // Next time the pair costs one load.
                if (length == 2 && advance[unit] >= 0)
                    keepPair(table, in, advance[unit]);
            }
            in += length;
            marks |= advance[unit];
            blockSum += advance[unit];
        }
        if (marks < 0) {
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

void TextAdvances::keepByte(quint8 byte, qint32 advance)
{
    byteAdvances[byte] = advance;
    for (int other = 0; other < 0x80; ++other) {
        if (byteAdvances[other] < 0)
            continue;
        const quint8 pairs[2][2] = { { byte, quint8(other) }, { quint8(other), byte } };
        for (const quint8 *pair : pairs)
            asciiPairs[pairKey(pair)] = advance + byteAdvances[other];
    }
}

void TextAdvances::keepPair(const DecodeTable &table, const quint8 *pair, qint32 advance)
{
    if (&table != pairsTable) {
        // 128 KiB, only once a file holds a pair; a table of another codec starts anew.
        pairAdvances.assign(0x8000, notMeasured);
        pairsTable = &table;
    }
    pairAdvances[size_t((pair[0] & 0x7F) << 8 | pair[1])] = advance;
}

bool TextAdvances::add(const char16_t *at, const char16_t *end, qint64 limit,
                       const QFontMetricsF &metrics, qint64 *sum)
{
    const qint32 *const table = advances.data();
    while (at < end) {
        const char16_t *const blockEnd = at + std::min(block, qsizetype(end - at));
        // Integer sums and no branch per unit: the loop runs as fast as the table loads.
        qint64 blockSum = 0;
        qint32 marks = 0;
        for (const char16_t *unit = at; unit < blockEnd; ++unit) {
            const qint32 advance = table[*unit];
            marks |= advance;
            blockSum += advance;
        }
        if (marks < 0) {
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
        qint32 &advance = advances[*unit];
        if (advance == notSimpleMark)
            return notSimple;
        if (advance == notMeasured) {
            advance = qint32(std::lround(metrics.horizontalAdvance(QChar(*unit)) * unitsPerPixel));
            if (*unit < 0x80)
                keepByte(quint8(*unit), advance);
        }
        sum += advance;
    }
    return sum;
}
