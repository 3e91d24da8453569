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
// started again for each line.
class BlockLineScan
{
public:
    using Line = WordLineScan::Line;

    BlockLineScan(QByteArrayView file, const DecodeTable &table)
        : bytes(file.data())
        , size(file.size())
        , table(table)
    {
        if (size > 0)
            readBlock();
    }

    // Inline, as a load cuts a million of them, but not forced: forced into the load's loop
    // it left the row code that follows it out of the loop, which cost more.
    bool next(Line *line)
    {
        if (lineStart >= size)
            return false;
        const qsizetype start = lineStart;
        qsizetype equals = -1;
        qsizetype high = -1; // the first byte past ASCII
        qsizetype lastHigh = -1;
        qsizetype feed = size;
        quint64 from = ~quint64(0) << (start - block);
        for (;;) {
            const quint64 feeds = masks.feeds & from;
            // The bits before the first "\n", or all from start when the block has none.
            const quint64 inLine = from & ((feeds & (~feeds + 1)) - 1);
            if (equals < 0 && (masks.equals & inLine))
                equals = block + qCountTrailingZeroBits(masks.equals & inLine);
            if (const quint64 highs = masks.high & inLine) {
                if (high < 0)
                    high = block + qCountTrailingZeroBits(highs);
                lastHigh = block + 63 - qCountLeadingZeroBits(highs);
            }
            if (feeds) {
                feed = block + qCountTrailingZeroBits(feeds);
                break;
            }
            if (block + BlockMasks::size >= size)
                break;
            block += BlockMasks::size;
            readBlock();
            from = ~quint64(0);
        }
        lineStart = feed + 1;
        if (lineStart - block == BlockMasks::size && lineStart < size) {
            block += BlockMasks::size;
            readBlock();
        }

        qsizetype lineEnd = feed;
        if (lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        line->start = start;
        line->length = lineEnd - start;
        line->equals = equals < 0 ? -1 : equals - start;
        line->clean = true;
        if (high >= 0) {
            // Only ASCII comes before it, so a character starts there. Past the last one
            // only its trail can be part of a character other than ASCII. The "\r" dropped
            // before the "\n" is part of what the text decodes.
            const QByteArrayView span(bytes + high, qMin(lastHigh + 2, feed) - high);
            line->clean = table.isClean(span);
            if (!line->clean)
                replacementCount += table.replacementsIn(span);
        }
        return true;
    }

    qsizetype replacements() const { return replacementCount; }
    qsizetype nulBytes() const { return nulCount; }
    // "\r" bytes that no "\n" follows.
    qsizetype loneCarriageReturns() const { return returnCount - returnFeedCount; }

private:
    // The masks of the block at block; the file's counts of NUL and "\r" are taken here,
    // a block at a time, as the lines reach it.
    void readBlock()
    {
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
    }

    const char *const bytes;
    const qsizetype size;
    const DecodeTable &table;
    qsizetype block = 0; // where the block of masks starts; lineStart lies in it
    BlockMasks masks;
    qsizetype lineStart = 0;
    quint64 returnEndsBlock = 0;
    qsizetype replacementCount = 0;
    qsizetype nulCount = 0;
    qsizetype returnCount = 0;
    qsizetype returnFeedCount = 0; // "\r" right before "\n"
};

#endif
