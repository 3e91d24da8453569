#pragma once

#include "blockmasks.h"
#include "decodetable.h"
#include "wordlinescan.h"

#if defined(PREFPAD_BLOCK_MASKS)

#include <QByteArrayView>
#include <QtAlgorithms>

#include <cstring>

// Cuts the bytes into lines as WordLineScan does, with the same lines and counts, but a
// block of 64 bytes at a time: the vector instructions find in a block where each byte
// looked for is (BlockMasks), and the lines are walked along the bits, with no search
// started again for each line. A line whose bytes past ASCII are all pairs of wide bytes,
// which the bits show, is clean without a look at its bytes.
class BlockLineScan
{
public:
    using Line = WordLineScan::Line;

    BlockLineScan(QByteArrayView file, const DecodeTable &table)
        : bytes(file.data())
        , size(file.size())
        , table(table)
        , widePairsClean(table.widePairsClean())
    {
        if (size > 0)
            cursor.marks = readBlock(0);
    }

    bool next(Line *line) { return advance(&cursor, line); }
    // The same for every line in turn, with the scan's place held where the compiler
    // likes (registers) rather than written back and read again each line.
    template<typename Take> void forEachLine(Take take)
    {
        Cursor at = cursor;
        Line line;
        while (advance(&at, &line))
            take(line);
        cursor = at;
    }

    qsizetype replacements() const { return replacementCount; }
    qsizetype nulBytes() const { return nulCount; }
    // "\r" bytes that no "\n" follows.
    qsizetype loneCarriageReturns() const { return returnCount - returnFeedCount; }

private:
    // What the lines are walked along, a bit a byte of the block.
    struct Marks
    {
        quint64 feeds = 0; // "\n"
        quint64 equals = 0; // "="
        // Bytes past ASCII not known to be part of a clean character: all of them, but for
        // runs that are pairs of wide bytes (DecodeTable::widePairsClean()) within the block.
        quint64 unsure = 0;
    };
    // Where the scan is: the block of marks, and the next line's start, which lies in it.
    struct Cursor
    {
        qsizetype block = 0;
        qsizetype lineStart = 0;
        Marks marks;
    };

    // Forced inline into forEachLine(), whose caller's code for each line is then inlined
    // beside it, in one loop.
    Q_ALWAYS_INLINE bool advance(Cursor *at, Line *line)
    {
        qsizetype &block = at->block;
        qsizetype &lineStart = at->lineStart;
        Marks &marks = at->marks;
        if (lineStart >= size)
            return false;
        const qsizetype start = lineStart;
        qsizetype equals = -1;
        quint64 unsure = 0;
        qsizetype feed = size;
        quint64 from = ~quint64(0) << (start - block);
        for (;;) {
            const quint64 feeds = marks.feeds & from;
            // The bits before the first "\n", or all from start when the block has none.
            const quint64 inLine = from & ((feeds & (~feeds + 1)) - 1);
            const quint64 equalsHere = marks.equals & inLine;
            if (equals < 0 && equalsHere)
                equals = block + qCountTrailingZeroBits(equalsHere);
            unsure |= marks.unsure & inLine;
            if (feeds) {
                feed = block + qCountTrailingZeroBits(feeds);
                break;
            }
            if (block + BlockMasks::size >= size)
                break;
            block += BlockMasks::size;
            marks = readBlock(block);
            from = ~quint64(0);
        }
        lineStart = feed + 1;
        if (lineStart - block == BlockMasks::size && lineStart < size) {
            block += BlockMasks::size;
            marks = readBlock(block);
        }

        qsizetype lineEnd = feed;
        if (lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        line->start = start;
        line->length = lineEnd - start;
        line->equals = equals < 0 ? -1 : equals - start;
        line->clean = true;
        if (unsure) {
            // The "\r" dropped before the "\n" is part of what the text decodes.
            const QByteArrayView span(bytes + start, feed - start);
            line->clean = table.isClean(span);
            if (!line->clean)
                replacementCount += table.replacementsIn(span);
        }
        return true;
    }

    // The marks of the block at block; the file's counts of NUL and "\r" are taken here,
    // a block at a time, as the lines reach it. Forced inline too: called out of the loop,
    // it cost more than its two copies in it.
    Q_ALWAYS_INLINE Marks readBlock(qsizetype block)
    {
        BlockMasks masks;
        if (size - block >= BlockMasks::size) {
            BlockMasks::classify(bytes + block, &masks);
        } else {
            // The last bytes, made up to a block with a byte that is none of those looked for.
            char last[BlockMasks::size];
            std::memset(last, 'A', sizeof last);
            std::memcpy(last, bytes + block, size_t(size - block));
            BlockMasks::classify(last, &masks);
        }
        quint64 returns = 0;
        for (quint64 rare = masks.rare; rare; rare &= rare - 1) {
            const int at = qCountTrailingZeroBits(rare);
            if (bytes[block + at] == '\r')
                returns |= quint64(1) << at;
            else
                ++nulCount;
        }
        returnCount += qPopulationCount(returns);
        returnFeedCount += qPopulationCount(returns & (masks.feeds >> 1))
            + qsizetype(returnEndsBlock & masks.feeds & 1);
        returnEndsBlock = returns >> 63;
        const quint64 unsure = widePairsClean ? unpaired(masks.high, masks.wide) : masks.high;
        return { masks.feeds, masks.equals, unsure };
    }

    // The bytes past ASCII that are not in a run of them made of wide bytes two by two. A
    // byte below 0x80 ends a character, so each run starts one and pairs off from its start.
    // A run cut by the block's end is cut after a trail, where the next block starts afresh,
    // or after a lead, which is unsure: its line is looked at whole.
    static quint64 unpaired(quint64 high, quint64 wide)
    {
        constexpr quint64 evenBits = 0x5555555555555555u;
        const quint64 starts = high & ~(high << 1);
        // Adding a run's first bit carries through the run and clears it.
        const quint64 evenRuns = high & ~(high + (starts & evenBits));
        const quint64 leads = high & ~(evenRuns ^ evenBits);
        return (high & ~wide) | (leads & ~(high >> 1));
    }

    const char *const bytes;
    const qsizetype size;
    const DecodeTable &table;
    const bool widePairsClean;
    Cursor cursor;
    quint64 returnEndsBlock = 0;
    qsizetype replacementCount = 0;
    qsizetype nulCount = 0;
    qsizetype returnCount = 0;
    qsizetype returnFeedCount = 0; // "\r" right before "\n"
};

#endif
