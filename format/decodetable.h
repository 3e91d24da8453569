#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

class QTextCodec;

// What the codec makes of each byte and each pair of bytes, for double-byte
// codecs like GBK that decode a lead byte and its trail byte, or one byte alone,
// the same whatever stands around them. Decoding through the table gives the
// codec's own text faster and counts the replacement characters on the way; a
// codec of another shape goes through the codec itself.
class DecodeTable
{
public:
    // The table for codec, or null when the codec is not of that shape.
    static const DecodeTable *forCodec(QTextCodec *codec);

    // The text the codec makes of bytes, and how many replacement characters it holds.
    QString decode(QByteArrayView bytes, qsizetype *replacements) const;

    // Whether a file's bytes can stand for its text: ASCII reads as itself and no byte
    // below 0x40 is a lead or a trail, so "\n", "\r" and "=" cut the bytes where they cut
    // the text, and a span between two of them decodes alone as it does in the file.
    bool cutsAtLowBytes() const { return lowBytesCut; }
    // The following work on such a span. A lead byte at its end reads as a replacement
    // character, as the byte after it in the file trails no lead. The span must not end
    // where the codec drops a lead byte cut off at the end of the file.

    // How many bytes the character at the start of span takes; 0 for an empty span.
    qsizetype characterBytes(QByteArrayView span) const
    {
        if (span.isEmpty())
            return 0;
        const auto lead = quint8(span[0]);
        if (singles[lead] != leadByte || span.size() == 1)
            return 1;
        return pairs[size_t(lead << 8 | quint8(span[1]))] == trailReadAgain ? 1 : 2;
    }
    // The unit of the character at the start of the span [at, end), which must not be empty,
    // and how many bytes it takes.
    char16_t unitAt(const quint8 *at, const quint8 *end, int *length) const
    {
        *length = 1;
        const char16_t c = singles[*at];
        if (c != leadByte)
            return c;
        if (end - at < 2)
            return replacement;
        const char16_t pair = pairs[size_t(*at << 8 | at[1])];
        if (pair == trailReadAgain)
            return replacement;
        *length = 2;
        return pair;
    }
    // Decodes the span into out, at most limit UTF-16 units, and gives how many it wrote;
    // *used, when given, takes how many bytes those units came from.
    qsizetype decodeSpan(QByteArrayView span, char16_t *out, qsizetype limit,
                         qsizetype *used = nullptr) const;
    // The span's text, at most limit units of it.
    QString decodedSpan(QByteArrayView span, qsizetype limit) const;
    // How many replacement characters the span decodes to.
    qsizetype replacementsIn(QByteArrayView span) const;
    // Whether it decodes to none: what a load asks of every line, answered without decoding.
    bool isClean(QByteArrayView span) const;
    // Whether every pair of two wide bytes, wideFirst-wideLast, is a character other than
    // the replacement (GBK's are): a run of them with an even length then decodes clean.
    bool widePairsClean() const { return wideClean; }
    static constexpr int wideFirst = 0xA1;
    static constexpr int wideLast = 0xFE;

private:
    template<typename Table> friend const Table *keptForCodec(QTextCodec *codec);

    explicit DecodeTable(QTextCodec *codec);
    bool readSingles(const QString &decoded);
    bool readPairs(const QString &decoded);

    QTextCodec *codec;
    // A byte alone, or a lead byte's mark; a lead and trail pair's character, or
    // the mark of a trail byte that is read again on its own after a replaced lead.
    char16_t singles[256] = {};
    std::vector<char16_t> pairs;
    // A bit a lead and trail pair: set when the pair is a character other than the
    // replacement. 8 KiB, which stay in the nearest cache through a whole file.
    quint64 cleanPairs[0x10000 / 64] = {};
    bool usable = false;
    bool asciiIsItself = false;
    bool lowBytesCut = false;
    bool wideClean = false;

    // A noncharacter, which no codec decodes to, marks what the tables cannot hold in a
    // character.
    static constexpr char16_t leadByte = 0xFFFF;
    static constexpr char16_t trailReadAgain = 0xFFFF;
    static constexpr char16_t replacement = 0xFFFD;
};
