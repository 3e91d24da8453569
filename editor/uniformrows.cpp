/*
 * Turns scroll bar values into row positions and back by arithmetic alone, with no state per row.
 * Nearly each method branches on scrollsPerPixel(), so a value has a meaning only for the same
 * count, height and mode that produced it. Positions are worked out in 64 bits and narrowed to int
 * at the end.
 */
#include "uniformrows.h"

#include <algorithm>

qint64 UniformRows::top(int row, int value) const
{
    if (scrollsPerPixel())
        return qint64(row) * rowHeight - value;
    return qint64(rowHeight) * (qint64(row) - value);
}

int UniformRows::rowAt(qint64 y, int value) const
{
    if (rows == 0 || rowHeight <= 0)
        return -1;
    qint64 row;
    if (scrollsPerPixel()) {
        // Just above the first row still counts as the first row.
        row = (y + value) / rowHeight;
    } else {
        // Rounds away from zero for negative y, since plain division would put heights above the
        // viewport in the row at value. With rows of 20, y = -1 and y = -20 give -1, and y = -21
        // gives -2.
        const qint64 rowsDown = y >= 0 ? y / rowHeight : -((-y + rowHeight - 1) / rowHeight);
        row = value + rowsDown;
    }
    return row < 0 || row >= rows ? -1 : int(row);
}

// Per pixel, value 50 with rows of 20 gives row 2 with its top at -10, partly scrolled out. By
// rows, the top is always 0.
int UniformRows::firstShown(int value, qint64 *firstTop) const
{
    *firstTop = 0;
    if (!scrollsPerPixel())
        return value < 0 || value >= rows ? -1 : value;
    if (rowHeight <= 0)
        return -1;
    *firstTop = -(value % rowHeight);
    return value / rowHeight;
}

qint64 UniformRows::offset(int value) const
{
    return scrollsPerPixel() ? value : qint64(value) * rowHeight;
}

UniformRows::Bar UniformRows::bar(int viewportHeight) const
{
    int rowsInSight = rowHeight <= 0 ? rows : viewportHeight / rowHeight;
    if (!scrollsPerPixel()) {
        // A row higher than the viewport still counts as one, so the maximum is rows - 1 and the
        // last row can be reached.
        if (rows > 0)
            rowsInSight = std::max(1, rowsInSight);
        return { rows - rowsInSight, rowsInSight, 1 };
    }
    return { int(qint64(rowHeight) * rows - viewportHeight), viewportHeight,
             std::max(viewportHeight / (rowsInSight + 1), 2) };
}

int UniformRows::valueShowing(int row, Place place, int value, int viewportHeight) const
{
    if (!scrollsPerPixel()) {
        const int rowsInSight = bar(viewportHeight).pageStep;
        if (place == Place::Shown && row >= value && row < qint64(value) + rowsInSight)
            return value;
        if (place == Place::Top || (place == Place::Shown && row < value))
            return row;
        // As many rows above it as fill the viewport, or its upper half for the centre.
        const int room
            = place == Place::Centre ? viewportHeight / 2 + rowHeight - 1 : viewportHeight;
        if (room <= rowHeight || rowHeight <= 0)
            return row;
        // With rows of 20 in a viewport of 210, row 50 gives 41 for the bottom and 45 for the
        // centre.
        return std::max(0, row - room / rowHeight + 1);
    }
    const qint64 rowTop = top(row, value);
    const qint64 rowBottom = rowTop + rowHeight - 1;
    qint64 wanted = value;
    switch (place) {
    case Place::Shown:
        if (rowTop < 0 || viewportHeight < rowHeight)
            wanted += rowTop;
        else if (rowBottom > viewportHeight - 1 && rowHeight < viewportHeight)
            wanted += rowBottom - viewportHeight;
        break;
    case Place::Top:
        wanted += rowTop;
        break;
    case Place::Bottom:
        wanted += rowBottom - viewportHeight;
        break;
    case Place::Centre:
        wanted += rowTop - (viewportHeight - rowHeight) / 2;
        break;
    }
    // This limits the value to pixelLimit either way, not to the bar's range: centring row 0 can
    // give a negative value.
    return clamped(wanted);
}

std::pair<int, int> UniformRows::measuredRows(int count, int firstShown, int lastShown,
                                              int precision)
{
    if (count <= 0)
        return { 0, -1 };
    if (precision < 0 || firstShown < 0 || lastShown < firstShown)
        return { 0, count - 1 };
    firstShown = std::min(firstShown, count - 1);
    lastShown = std::min(lastShown, count - 1);
    const int inSight = lastShown - firstShown + 1;
    if (precision <= inSight)
        return { firstShown, precision == 0 ? lastShown : firstShown + precision - 1 };
    // The rest split above and below; what one side has no room for goes to the other.
    const int rest = precision - inSight;
    int above = std::min(firstShown, rest / 2);
    const int below = std::min(count - 1 - lastShown, rest - above);
    // Above is worked out again once below is known. For 100 rows with 90 to 97 in sight and
    // precision 20, below gets 2 and above grows from 6 to 10, giving 80 to 99.
    above = std::min(firstShown, rest - below);
    return { firstShown - above, lastShown + below };
}
