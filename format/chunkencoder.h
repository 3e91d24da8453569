#pragma once

#include "bytesink.h"
#include "codectable.h"

#include <QByteArray>
#include <QStringView>
#include <QTextCodec>

#include <algorithm>
#include <type_traits>

// Encodes a text given in pieces through a small buffer that stays in the
// cache, counting the characters that matter as it goes: building the whole
// text first would cost as much again as encoding it.
class ChunkEncoder
{
public:
    using Counts = CodecTable::Counts;

    ChunkEncoder(QTextCodec *codec, qsizetype expectedSize);
    // Hands the bytes to sink as they are made, a piece of about outputChunk bytes at a time,
    // instead of keeping them: takeBytes() is then empty. expectedSize bounds what a
    // small text reserves.
    ChunkEncoder(QTextCodec *codec, const ByteSink &sink, qsizetype expectedSize);

    // Inline: a save puts five pieces a row, most a few characters long.
    void put(QStringView piece) { stage<char16_t, char>(piece.utf16(), piece.size()); }
    // Bytes already in the codec's encoding, holding lineFeeds line feeds: a row saved as
    // it was read.
    void putBytes(QByteArrayView piece, qsizetype lineFeeds = 0)
    {
        characterCounts.lineFeeds += lineFeeds;
        stage<char, char16_t>(piece.data(), piece.size());
    }
    void finish();
    // Whether the sink took every piece; always true without one.
    bool sinkTookAll() const { return sinkOk; }
    const Counts &counts() const { return characterCounts; }
    qsizetype invalidChars() const { return state.invalidChars + tableInvalidChars; }
    QByteArray takeBytes() { return std::move(bytes); }

    // The most a sink's encoder reserves, whatever size it expects.
    static constexpr qsizetype reserveCap = (qsizetype(1) << 20) + 2 * 32768;

    static Counts countCharacters(QStringView text);
    // Encodes text through the codec itself in pieces it takes, never splitting a
    // surrogate pair; state counts what the codec could not encode.
    static QByteArray encodeWithCodec(QStringView text, QTextCodec *codec,
                                      QTextCodec::ConverterState *state);

private:
    static constexpr qsizetype bufferSize = 32768;
    static constexpr qsizetype outputChunk = qsizetype(1) << 20;
    static_assert(reserveCap == outputChunk + 2 * bufferSize);

    template<typename Unit> struct Buffer
    {
        // Left uninitialised: only the part below used is ever read.
        Unit units[bufferSize];
        qsizetype used = 0;
    };

    template<typename Unit> Buffer<Unit> &bufferOf()
    {
        if constexpr (std::is_same_v<Unit, char16_t>)
            return textBuffer;
        else
            return byteBuffer;
    }
    // Text and bytes wait in buffers of their own; the other one goes out first, so the
    // output keeps the order the pieces came in.
    template<typename Unit, typename Other> void stage(const Unit *piece, qsizetype size)
    {
        Buffer<Unit> &into = bufferOf<Unit>();
        if (bufferOf<Other>().used > 0)
            flush<Other>();
        if (into.used + size > bufferSize) {
            flush<Unit>();
            if (size > bufferSize) {
                pass(piece, size);
                return;
            }
        }
        std::copy_n(piece, size, into.units + into.used);
        into.used += size;
    }
    // Out of line, as a piece rarely fills a buffer: the callers stay small.
    template<typename Unit> Q_NEVER_INLINE void flush()
    {
        Buffer<Unit> &buffer = bufferOf<Unit>();
        pass(buffer.units, buffer.used);
        buffer.used = 0;
    }
    // A buffer's content, or a piece larger than a buffer: encoded, or kept as it is.
    void pass(const char16_t *piece, qsizetype size) { encode(QStringView(piece, size)); }
    void pass(const char *piece, qsizetype size) { append(QByteArrayView(piece, size)); }
    void encode(QStringView text);
    void append(QByteArrayView piece);
    void handOver();

    QTextCodec *codec;
    const CodecTable *table;
    qsizetype tableInvalidChars = 0;
    QTextCodec::ConverterState state;
    Counts characterCounts;
    Buffer<char16_t> textBuffer;
    Buffer<char> byteBuffer;
    QByteArray bytes;
    const ByteSink *sink = nullptr;
    bool sinkOk = true;
};
