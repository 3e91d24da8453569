#pragma once

#include <QByteArray>
#include <QStringView>

#include <vector>

class QTextCodec;

// What the codec makes of each character of the Basic Multilingual Plane, for
// stateless codecs like GBK whose bytes for one character never hold a line
// feed: none, one or two bytes, the same whatever stands around it. Encoding
// through the table gives the codec's own bytes several times faster; a codec
// of another shape, or a text with surrogates, goes through the codec itself.
class CodecTable
{
public:
    // The table for codec, or null when the codec is not of that shape.
    static const CodecTable *forCodec(QTextCodec *codec);

    // The characters a save must know of, counted as they are encoded.
    struct Counts
    {
        qsizetype lineFeeds = 0;
        qsizetype replacements = 0; // U+FFFD
        qsizetype surrogates = 0;
    };

    // Appends the bytes of text and returns how many of its characters the codec
    // cannot encode, adding what it holds to counts. The bytes are right only for a
    // text without surrogates, which counts tells.
    qsizetype encode(QStringView text, QByteArray *bytes, Counts *counts) const;

private:
    template<typename Table> friend const Table *keptForCodec(QTextCodec *codec);

    struct Code
    {
        quint8 bytes[2] = { 0, 0 };
        quint8 length = 0;
        quint8 invalid = 1;
    };

    explicit CodecTable(QTextCodec *codec);

    std::vector<Code> codes;
    bool usable = false;
    bool asciiIsItself = false;
};
