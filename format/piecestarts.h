#pragma once

#include <QtGlobal>

#include <vector>

// One bit a row: whether a save's piece starts there. A million rows take 122 KiB, and a save
// that finds the few set bits among them reads those once instead of every row.
class PieceStarts
{
public:
    void reserve(int rows) { words.reserve(size_t(wordOf(rows) + 1)); }
    // Inline and without set()'s clearing: a load appends a bit a row.
    void append(bool starts)
    {
        const unsigned bit = unsigned(count) % 64;
        if (bit == 0)
            words.push_back(quint64(starts));
        else
            words.back() |= quint64(starts) << bit;
        ++count;
    }
    void set(int row, bool starts)
    {
        const quint64 bit = quint64(1) << (row % 64);
        quint64 &word = words[size_t(wordOf(row))];
        word = starts ? word | bit : word & ~bit;
    }
    bool at(int row) const { return words[size_t(wordOf(row))] >> (row % 64) & 1; }
    // The first row at or after row where a piece starts, or the row count.
    int next(int row) const;

private:
    static int wordOf(int row) { return row / 64; }

    std::vector<quint64> words;
    int count = 0;
};
