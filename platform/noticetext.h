#pragma once

#include <QStringList>

class QFontMetrics;

// How a notice's text is cut into lines, with no widget: QLabel and QTextEdit break a path
// after any "/", even where the whole path would fit on the next line.
namespace NoticeText {
// The lines of text no wider than width pixels. Lines break at spaces, which a break drops;
// a "\n" ends a line. A word too long for a line of its own is broken where it overflows,
// after the last "/" that fits, otherwise after the last character that fits, and never
// inside a character or before the first one.
QStringList wrap(const QString &text, const QFontMetrics &metrics, int width);
} // namespace NoticeText
