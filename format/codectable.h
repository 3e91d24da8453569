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

    // Appends the bytes of text, which holds no surrogates, and returns how
    // many of its characters the codec cannot encode.
    qsizetype encode(QStringView text, QByteArray *bytes) const;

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
