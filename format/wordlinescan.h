#pragma once

#include "decodetable.h"

#include <QByteArrayView>
#include <QtAlgorithms>
#include <QtEndian>

#include <cstring>

// Cuts a file's bytes into lines as QTextStream::readLine cuts its text: at each "\n",
// dropping one "\r" right before it; a last line without "\n" is still a line, and a "\r"
// that ends the bytes is dropped as well. In the same pass it learns what a load asks of
// every line (where its first "=" is, whether it decodes to a replacement character) and
// of the whole file (how many replacement characters, NUL bytes and lone "\r" it holds), so
// the bytes are read once, a word at a time: the scan of processors without vector
// instructions (armhf), where classifying whole blocks costs more. The table must cut at low bytes
// (DecodeTable::cutsAtLowBytes()): "\n", "\r", "=" and NUL are then never part of a
// character of two bytes.
class WordLineScan
{
public:
    struct Line
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype equals = -1; // where the first "=" is in the line, or -1
        bool clean = true; // the line decodes to no replacement character
    };

    WordLineScan(QByteArrayView bytes, const DecodeTable &table)
        : begin(bytes.data())
        , pos(bytes.data())
        , end(bytes.data() + bytes.size())
        , table(table)
    {
    }

    // Inline: a load cuts a million of them. Each line is searched for its "\n" and its "="
    // with the library's vectorised search, then looked at a word at a time for bytes past
    // ASCII and for NUL and "\r", which only then are looked at byte by byte.
    bool next(Line *line)
    {
        if (pos >= end)
            return false;
        const char *const start = pos;
        const auto *found = static_cast<const char *>(std::memchr(pos, '\n', size_t(end - pos)));
        const char *const feed = found ? found : end;
        pos = found ? found + 1 : end;
        const char *lineEnd = feed;
        if (lineEnd > start && lineEnd[-1] == '\r') {
            --lineEnd;
            // The "\r" that ends the bytes is dropped from the line, but no "\n" follows it.
            loneReturnCount += feed == end;
        }
        const auto length = qsizetype(lineEnd - start);
        line->start = start - begin;
        line->length = length;
        const auto *equals = static_cast<const char *>(std::memchr(start, '=', size_t(length)));
        line->equals = equals ? equals - start : -1;

        // Words overlap at the line's end rather than part of one being read byte by byte.
        const char *high = nullptr; // the first byte past ASCII
        quint64 low = 0; // bytes below 0x0E: NUL, "\r" and a few other controls
        const auto take = [&](const char *at, quint64 word) {
            if (!high && (word & highBits))
                high = at + qCountTrailingZeroBits(word & highBits) / 8;
            low |= (word - 0x0E * ones) & ~word;
        };
        if (length >= 8) {
            for (const char *at = start; at < lineEnd - 8; at += 8)
                take(at, wordAt(at));
            take(lineEnd - 8, wordAt(lineEnd - 8));
        } else if (end - start >= 8) {
            // The bytes past the line are made ASCII letters, which count for nothing here.
            const quint64 past = ~quint64(0) << (8 * length);
            take(start, (wordAt(start) & ~past) | (0x41 * ones & past));
        } else {
            for (const char *at = start; at < lineEnd; ++at)
                take(at, quint8(*at) | 0x4141414141414100u);
        }
        if (low & highBits) {
            // Any "\r" left in the line has no "\n" right after it.
            for (const char *at = start; at < lineEnd; ++at) {
                nulCount += *at == '\0';
                loneReturnCount += *at == '\r';
            }
        }
        line->clean = true;
        if (high) {
            // Only ASCII comes before it, so a character starts there. The "\r" dropped
            // before the "\n" is part of what the text decodes.
            const QByteArrayView bytes(high, feed - high);
            line->clean = table.isClean(bytes);
            if (!line->clean)
                replacementCount += table.replacementsIn(bytes);
        }
        return true;
    }

    // The same for every line in turn.
    template<typename Take> void forEachLine(Take take)
    {
        Line line;
        while (next(&line))
            take(line);
    }

    qsizetype replacements() const { return replacementCount; }
    qsizetype nulBytes() const { return nulCount; }
    // "\r" bytes that no "\n" follows.
    qsizetype loneCarriageReturns() const { return loneReturnCount; }

private:
    static constexpr quint64 ones = 0x0101010101010101u;
    static constexpr quint64 highBits = 0x8080808080808080u;

    static quint64 wordAt(const char *at)
    {
        quint64 word;
        std::memcpy(&word, at, 8);
        return qFromLittleEndian(word);
    }

    const char *begin;
    const char *pos;
    const char *end;
    const DecodeTable &table;
    qsizetype replacementCount = 0;
    qsizetype nulCount = 0;
    qsizetype loneReturnCount = 0;
};
