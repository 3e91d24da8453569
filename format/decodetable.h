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
    bool usable = false;
    bool asciiIsItself = false;
};
