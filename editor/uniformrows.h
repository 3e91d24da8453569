#pragma once

#include <QtGlobal>

#include <limits>
#include <utility>

// The rows of a list that are all as high as the first, under a vertical scroll bar: which
// row stands at a height, where a row stands, and the bar's range. The bar's value counts
// pixels while the rows' height fits pixelLimit, and rows past it, so every position worked
// out here is exact in 64 bits and what a rectangle is given fits an int.
class UniformRows
{
public:
    // Past this many pixels of rows the bar counts rows; also where rectangles are cut off.
    static constexpr qint64 pixelLimit = std::numeric_limits<int>::max() / 4;

    UniformRows() = default;
    UniformRows(int count, int height, bool perPixelWanted)
        : rows(count)
        , rowHeight(height)
        , perPixelWanted(perPixelWanted)
    {
    }

    int count() const { return rows; }
    int height() const { return rowHeight; }
    bool scrollsPerPixel() const
    {
        return perPixelWanted && qint64(rows) * rowHeight <= pixelLimit;
    }

    // A row's top relative to the viewport's, with the bar at value.
    qint64 top(int row, int value) const;
    // The row at y relative to the viewport's top, or -1.
    int rowAt(qint64 y, int value) const;
    // The first row in sight, or -1, and its top.
    int firstShown(int value, qint64 *firstTop) const;
    // How far the viewport's top is from the first row's, in pixels.
    qint64 offset(int value) const;

    struct Bar
    {
        int maximum;
        int pageStep;
        int singleStep;
    };
    Bar bar(int viewportHeight) const;

    enum class Place { Shown, Top, Bottom, Centre };
    // The bar's value that puts the row where asked; Shown moves it the least that shows it.
    int valueShowing(int row, Place place, int value, int viewportHeight) const;

    // The rows a column's width is measured over: the rows in sight and as many around them
    // as make up precision in all (all rows when it is negative).
    static std::pair<int, int> measuredRows(int count, int firstShown, int lastShown,
                                            int precision);

    // A position far outside the viewport, cut to what a rectangle can hold.
    static int clamped(qint64 y) { return int(qBound(-pixelLimit, y, pixelLimit)); }

private:
    int rows = 0;
    int rowHeight = 0;
    bool perPixelWanted = true;
};
