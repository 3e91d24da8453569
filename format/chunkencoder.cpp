#include "chunkencoder.h"

#include <limits>

namespace {
// QTextCodec takes lengths as int.
constexpr qsizetype codecChunk = std::numeric_limits<int>::max() / 2;
} // namespace

ChunkEncoder::ChunkEncoder(QTextCodec *codec, qsizetype expectedSize)
    : codec(codec)
    , table(CodecTable::forCodec(codec))
{
    bytes.reserve(expectedSize);
}

ChunkEncoder::ChunkEncoder(QTextCodec *codec, const ByteSink &sink, qsizetype expectedSize)
    : codec(codec)
    , table(CodecTable::forCodec(codec))
    , sink(&sink)
{
    // A piece at most two bytes a character past the chunk before it is handed over; a
    // small text needs no more than itself.
    bytes.reserve(qMin(expectedSize, reserveCap));
}

void ChunkEncoder::finish()
{
    flush<char16_t>();
    flush<char>();
    if (sink && !bytes.isEmpty())
        handOver();
}

void ChunkEncoder::handOver()
{
    // After a refusal the rest is still encoded and counted, but no longer handed over.
    if (sinkOk)
        sinkOk = (*sink)(bytes.constData(), bytes.size());
    // resize(), not clear(): the capacity stays for the next piece.
    bytes.resize(0);
}

void ChunkEncoder::append(QByteArrayView piece)
{
    if (sink && piece.size() >= outputChunk) {
        // Kept bytes of this size go to the sink from where they are, in slices, not copied.
        if (!bytes.isEmpty())
            handOver();
        for (qsizetype at = 0; at < piece.size() && sinkOk; at += outputChunk)
            sinkOk = (*sink)(piece.data() + at, qMin(piece.size() - at, outputChunk));
        return;
    }
    // A long value goes to the sink in slices, never whole through the output.
    for (qsizetype at = 0; at < piece.size();) {
        const qsizetype n = sink ? qMin(piece.size() - at, outputChunk) : piece.size();
        bytes.append(piece.sliced(at, n));
        at += n;
        if (sink && bytes.size() >= outputChunk)
            handOver();
    }
}

void ChunkEncoder::encode(QStringView text)
{
    if (text.isEmpty())
        return;
    if (sink && text.size() > bufferSize + 1) {
        // A long value goes out in slices too, never splitting a surrogate pair.
        for (qsizetype at = 0; at < text.size();) {
            qsizetype n = qMin(text.size() - at, bufferSize);
            if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
                ++n;
            encode(text.mid(at, n));
            at += n;
        }
        return;
    }
    Counts c;
    qsizetype invalid = 0;
    const qsizetype start = bytes.size();
    if (table)
        invalid = table->encode(text, &bytes, &c);
    else
        c = countCharacters(text);
    if (table && c.surrogates == 0) {
        tableInvalidChars += invalid;
    } else {
        // The table knows no surrogate pairs: the codec encodes such a text itself.
        bytes.resize(start);
        bytes += encodeWithCodec(text, codec, &state);
    }
    characterCounts.lineFeeds += c.lineFeeds;
    characterCounts.replacements += c.replacements;
    characterCounts.surrogates += c.surrogates;
    if (sink && bytes.size() >= outputChunk)
        handOver();
}

ChunkEncoder::Counts ChunkEncoder::countCharacters(QStringView text)
{
    // Branch-free, so that the compiler can vectorise it.
    Counts counts;
    const char16_t *const end = text.utf16() + text.size();
    for (const char16_t *c = text.utf16(); c != end; ++c) {
        const char16_t u = *c;
        counts.lineFeeds += u == u'\n';
        counts.replacements += u == QChar::ReplacementCharacter;
        counts.surrogates += (u & 0xF800) == 0xD800;
    }
    return counts;
}

QByteArray ChunkEncoder::encodeWithCodec(QStringView text, QTextCodec *codec,
                                         QTextCodec::ConverterState *state)
{
    if (text.size() <= codecChunk)
        return codec->fromUnicode(text.data(), int(text.size()), state);
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = qMin(text.size() - at, codecChunk);
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            ++n;
        bytes += codec->fromUnicode(text.data() + at, int(n), state);
        at += n;
    }
    return bytes;
}
