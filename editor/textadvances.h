#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <memory>

class DecodeTable;
class QFontMetricsF;

// The advance of each UTF-16 unit in one font, measured the first time it is asked
// for, kept in 1/4096 pixel. A font that does no shaping gives Latin, Greek, Cyrillic
// and Chinese text, with its punctuation and symbols, the sum of its characters' advances
// as its width; Qt's advances are multiples of 1/64 pixel (divided by the screen's
// scale), so the integer sums are exact.
class TextAdvances
{
public:
    TextAdvances();

    // What width() gives for a text whose width its advances do not tell.
    static constexpr qint64 notSimple = -1;

    // The sum of the text's advances in 1/4096 pixel, or notSimple. Once the sum
    // passes limitPixels the rest is left out: it can only be larger.
    qint64 width(QStringView text, int limitPixels, const QFontMetricsF &metrics);
    // The same for a text given as a span of a file's bytes, which table decodes. Always
    // inline, which the compiler would not choose for a function this long: the column
    // widths ask it of a million names. A short span whose units are all
    // measured and simple, as most names and values are, costs one load and one add for
    // two ASCII bytes or one character of a lead and trail pair, whose advances are kept
    // under the bytes themselves. It is one block, so the limit is not looked at. Anything
    // else is decoded a slice at a time.
    Q_ALWAYS_INLINE qint64 width(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                                 const QFontMetricsF &metrics)
    {
        if (bytes.size() <= block) {
            const auto *in = reinterpret_cast<const quint8 *>(bytes.data());
            const quint8 *const end = in + bytes.size();
            const qint32 *const twoAscii = asciiPairs.get();
            // Kept advances are negative, so one AND over the entries tells whether all were.
            qint32 all = -1;
            qint64 sum = 0;
            // Eight ASCII bytes at a time: no test per byte on the common runs.
            for (quint64 word; end - in >= 8; in += 8) {
                std::memcpy(&word, in, 8);
                if (word & 0x8080808080808080u)
                    break;
                for (int i = 0; i < 8; i += 2) {
                    all &= twoAscii[pairKey(in + i)];
                    sum += twoAscii[pairKey(in + i)];
                }
            }
            while (in < end) {
                qint32 entry;
                if (*in >= 0x80) {
                    // A lead byte at the end, or pairs kept for another table.
                    if (end - in < 2 || &table != pairsTable)
                        return widthOfBytes(bytes, table, limitPixels, metrics);
                    entry = pairAdvances[size_t((*in & 0x7F) << 8 | in[1])];
                    in += 2;
                } else if (end - in >= 2 && in[1] < 0x80) {
                    entry = twoAscii[pairKey(in)];
                    in += 2;
                } else {
                    entry = byteAdvances[*in];
                    ++in;
                }
                all &= entry;
                sum += entry;
            }
            if (all < 0)
                return -sum;
        }
        return widthOfBytes(bytes, table, limitPixels, metrics);
    }
    // The advances belong to the font they were measured in.
    void clear();
    // Whether a text's width is the sum of this unit's advance and its neighbours'.
    static bool isSimple(char16_t unit);

    static constexpr qint64 unitsPerPixel = 4096;

private:
    // Units summed between checks against the limit: a very long text stops early, a
    // short one pays for no check inside its loop.
    static constexpr qsizetype block = 256;

    // The tables hold an advance kept as its negative; 0 until it is kept, and in the units'
    // table notSimpleMark for a unit whose width its advance does not tell. One AND over
    // the entries of a run tells whether all were kept. An advance of 0 is never kept: its
    // rare unit is measured each time. Zero to begin with, the tables are taken from calloc:
    // a fresh mapping's pages stay untouched until something is kept in them, so a window
    // writes no tables before it shows.
    static constexpr qint32 notSimpleMark = 1;
    struct FreeTable
    {
        void operator()(qint32 *table) const { std::free(table); }
    };
    using Table = std::unique_ptr<qint32[], FreeTable>;
    static Table zeroTable(size_t size);

    qint64 widthOfBytes(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                        const QFontMetricsF &metrics);
    // Adds the advances of text to *sum a block at a time, the blocks counted from the
    // text's start; false once the sum passes limit or the text is not simple, which
    // *sum then says.
    bool add(const char16_t *at, const char16_t *end, qint64 limit, const QFontMetricsF &metrics,
             qint64 *sum);
    void keepByte(quint8 byte, qint32 entry);
    void keepPair(const DecodeTable &table, const quint8 *pair, qint32 entry);
    qint64 measuredWidth(const char16_t *begin, const char16_t *end, const QFontMetricsF &metrics);

    // By UTF-16 unit.
    Table advances;
    // By ASCII byte, once the byte is measured and simple.
    qint32 byteAdvances[0x80] = {};
    // Two ASCII bytes' advances summed, under the two bytes as they lie in memory, once both
    // are kept: half the loads and adds of a byte at a time.
    Table asciiPairs;
    static size_t pairKey(const quint8 *two)
    {
        quint16 key;
        std::memcpy(&key, two, 2);
        return key;
    }
    // By lead byte (its high bit dropped) and trail byte: the advance of the unit the pair
    // decodes to in pairsTable, once met with that unit kept. Filled only on the way through
    // widthOfBytes(), which decodes the pair for itself, so a byte that leads nothing, or a
    // pair read as two characters, is never kept there.
    Table pairAdvances;
    const DecodeTable *pairsTable = nullptr;
};

inline TextAdvances::TextAdvances()
{
    clear();
}
