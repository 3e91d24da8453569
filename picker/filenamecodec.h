#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on Linux are bytes, the tree shows text. Valid UTF-8 decodes as
// usual; every byte that is not part of a valid sequence becomes the lone low
// surrogate U+DC80..U+DCFF (byte 0x80..0xFF), and encode() turns such a
// surrogate back into its byte, so encode(decode(b)) == b for any bytes b and a
// name read from a folder names the same file again. QFile::decodeName() would
// put U+FFFD there (and drop a leading byte-order mark), losing the name.
class FileNameCodec
{
public:
    // The same text as QFile::decodeName() for valid UTF-8 that does not begin
    // with a byte-order mark, which is kept as U+FEFF.
    static QString decode(QByteArrayView bytes);

    // Lone U+DC80..U+DCFF become their byte, everything else UTF-8, as
    // QFile::encodeName() gives for text that holds no lone surrogate.
    static QByteArray encode(QStringView name);
};
