#pragma once

#include <QtGlobal>

#include <vector>

// One bit a row: whether a save's piece starts there. A million rows take 122 KiB, and a save
// that finds the few set bits among them reads those once instead of every row.
class PieceStarts
{
public:
    void reserve(int rows) { words.reserve(size_t(wordOf(rows) + 1)); }
    void append(bool starts)
    {
        if (count % 64 == 0)
            words.push_back(0);
        ++count;
        set(count - 1, starts);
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
