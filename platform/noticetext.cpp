#include "noticetext.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

namespace {
// Where the first line of a word too long for any line ends: after its last "/" that fits,
// else after its last character that fits, and after one character at least.
qsizetype cutFor(const QString &word, const QFontMetrics &metrics, int width)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
    qsizetype fits = characters.toNextBoundary();
    qsizetype afterSlash = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0 && next < word.size();
         next = characters.toNextBoundary()) {
        if (metrics.horizontalAdvance(word.left(next)) > width)
            break;
        fits = next;
        // A "/" that begins the word leaves nothing before it on the line.
        if (next > 1 && word.at(next - 1) == QLatin1Char('/'))
            afterSlash = next;
    }
    return afterSlash > 0 ? afterSlash : fits;
}
} // namespace

QStringList NoticeText::wrap(const QString &text, const QFontMetrics &metrics, int width)
{
    const auto fits = [&](const QString &line) { return metrics.horizontalAdvance(line) <= width; };
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        qsizetype at = 0;
        while (at < paragraph.size()) {
            qsizetype start = at;
            while (start < paragraph.size() && paragraph.at(start) == QLatin1Char(' '))
                ++start;
            if (start == paragraph.size())
                break; // blanks at the end of a line show nothing
            qsizetype end = paragraph.indexOf(QLatin1Char(' '), start);
            if (end < 0)
                end = paragraph.size();
            QString word = paragraph.mid(start, end - start);
            const QString joined = line + paragraph.mid(at, start - at) + word;
            at = end;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            // The word goes to the next line, and is broken only if it is too long for it too.
            if (!line.isEmpty())
                lines.append(line);
            while (!fits(word)) {
                const qsizetype cut = cutFor(word, metrics, width);
                if (cut >= word.size())
                    break; // one character wider than the line: it shows cut
                lines.append(word.left(cut));
                word.remove(0, cut);
            }
            line = word;
        }
        lines.append(line);
    }
    return lines;
}
