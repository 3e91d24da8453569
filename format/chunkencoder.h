#pragma once

#include "bytesink.h"
#include "codectable.h"

#include <QByteArray>
#include <QStringView>
#include <QTextCodec>

#include <algorithm>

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
    void put(QStringView piece)
    {
        if (bytesUsed > 0)
            flushBytes();
        if (used + piece.size() > bufferSize) {
            flush();
            if (piece.size() > bufferSize) {
                encode(piece);
                return;
            }
        }
        std::copy_n(piece.utf16(), piece.size(), buffer + used);
        used += piece.size();
    }
    // Bytes already in the codec's encoding, holding lineFeeds line feeds: a row saved as
    // it was read.
    void putBytes(QByteArrayView piece, qsizetype lineFeeds = 0)
    {
        characterCounts.lineFeeds += lineFeeds;
        if (used > 0)
            flush();
        if (bytesUsed + piece.size() > bufferSize) {
            flushBytes();
            if (piece.size() > bufferSize) {
                append(piece);
                return;
            }
        }
        std::copy_n(piece.data(), piece.size(), byteBuffer + bytesUsed);
        bytesUsed += piece.size();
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

    void flush();
    void flushBytes();
    void encode(QStringView text);
    void append(QByteArrayView piece);
    void handOver();

    QTextCodec *codec;
    const CodecTable *table;
    qsizetype tableInvalidChars = 0;
    QTextCodec::ConverterState state;
    Counts characterCounts;
    // Left uninitialised: only the part below used is ever read.
    char16_t buffer[bufferSize];
    qsizetype used = 0;
    char byteBuffer[bufferSize];
    qsizetype bytesUsed = 0;
    QByteArray bytes;
    const ByteSink *sink = nullptr;
    bool sinkOk = true;
};
