#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <vector>

class DecodeTable;
class QFontMetricsF;

// The advance of each UTF-16 unit in one font, measured the first time it is asked
// for, kept in 1/4096 pixel. A font that does no shaping gives Latin, Greek, Cyrillic
// and CJK text the sum of its characters' advances as its width; Qt's advances are
// multiples of 1/64 pixel (divided by the screen's scale), so the integer sums are exact.
class TextAdvances
{
public:
    TextAdvances();

    // What width() gives for a text whose width its advances do not tell.
    static constexpr qint64 notSimple = -1;

    // The sum of the text's advances in 1/4096 pixel, or notSimple. Once the sum
    // passes limitPixels the rest is left out: it can only be larger.
    qint64 width(QStringView text, int limitPixels, const QFontMetricsF &metrics);
    // The same for a text given as a span of a file's bytes, which table decodes: ASCII
    // is summed from the bytes themselves, anything else decoded a slice at a time.
    // Inline: the column widths ask it of a million names.
    qint64 width(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                 const QFontMetricsF &metrics)
    {
        // A short span of ASCII whose advances are known, as most names and values are:
        // one load and one add a byte. It is one block, so the limit is not looked at.
        if (bytes.size() <= block) {
            qint64 sum = 0;
            for (const char c : bytes)
                sum += byteAdvances[quint8(c)];
            if (sum >= 0)
                return sum;
        }
        return widthOfBytes(bytes, table, limitPixels, metrics);
    }
    // The advances belong to the font they were measured in.
    void clear()
    {
        advances.clear();
        std::fill(std::begin(byteAdvances), std::end(byteAdvances), byteNotKnown);
    }

    static constexpr qint64 unitsPerPixel = 4096;

private:
    // Units summed between checks against the limit: a very long text stops early, a
    // short one pays for no check inside its loop.
    static constexpr qsizetype block = 256;
    // Far below any sum of a block's advances: a sum that takes one in is negative.
    static constexpr qint64 byteNotKnown = -(qint64(1) << 48);

    qint64 widthOfBytes(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                        const QFontMetricsF &metrics);
    // Adds the advances of text to *sum a block at a time, the blocks counted from the
    // text's start; false once the sum passes limit or the text is not simple, which
    // *sum then says.
    bool add(const char16_t *at, const char16_t *end, qint64 limit, const QFontMetricsF &metrics,
             qint64 *sum);
    void ensureTable();
    qint64 measuredWidth(const char16_t *begin, const char16_t *end, const QFontMetricsF &metrics);

    std::vector<qint32> advances;
    // The advance of each ASCII byte once it is measured and simple, else byteNotKnown, as is
    // every byte past ASCII.
    qint64 byteAdvances[256];
};

inline TextAdvances::TextAdvances()
{
    clear();
}
