#include "piecestarts.h"

#include <QtAlgorithms>

int PieceStarts::next(int row) const
{
    if (row >= count)
        return count;
    size_t word = size_t(wordOf(row));
    // The bits below row are not asked about.
    quint64 bits = words[word] & (~quint64(0) << (row % 64));
    while (bits == 0) {
        if (++word == words.size())
            return count;
        bits = words[word];
    }
    // Bits past the last row are never set.
    return int(word * 64) + qCountTrailingZeroBits(bits);
}
