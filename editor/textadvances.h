#pragma once

#include <QStringView>
#include <QtGlobal>
#include <vector>

class DecodeTable;
class QByteArrayView;
class QFontMetricsF;

// The advance of each UTF-16 unit in one font, measured the first time it is asked
// for, kept in 1/4096 pixel. A font that does no shaping gives Latin, Greek, Cyrillic
// and CJK text the sum of its characters' advances as its width; Qt's advances are
// multiples of 1/64 pixel (divided by the screen's scale), so the integer sums are exact.
class TextAdvances
{
public:
    // What width() gives for a text whose width its advances do not tell.
    static constexpr qint64 notSimple = -1;

    // The sum of the text's advances in 1/4096 pixel, or notSimple. Once the sum
    // passes limitPixels the rest is left out: it can only be larger.
    qint64 width(QStringView text, int limitPixels, const QFontMetricsF &metrics);
    // The same for a text given as a span of a file's bytes, which table decodes: ASCII
    // is summed from the bytes themselves, anything else decoded a slice at a time.
    qint64 width(QByteArrayView bytes, const DecodeTable &table, int limitPixels,
                 const QFontMetricsF &metrics);
    // The advances belong to the font they were measured in.
    void clear() { advances.clear(); }

    static constexpr qint64 unitsPerPixel = 4096;

private:
    // Adds the advances of text to *sum a block at a time, the blocks counted from the
    // text's start; false once the sum passes limit or the text is not simple, which
    // *sum then says.
    bool add(const char16_t *at, const char16_t *end, qint64 limit, const QFontMetricsF &metrics,
             qint64 *sum);
    void ensureTable();
    qint64 measuredWidth(const char16_t *begin, const char16_t *end, const QFontMetricsF &metrics);

    std::vector<qint32> advances;
};
