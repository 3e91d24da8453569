#include "lostlines.h"

#include "entryline.h"

#include <QStringList>

namespace {

// The lines a person reads in one line as the load took it, NUL bytes left out.
QStringList personLines(QStringView line)
{
    QStringList lines;
    for (const QStringView part : line.split(u'\r'))
        lines.append(part.toString().remove(QChar(u'\0')));
    return lines;
}

bool givesEntry(QStringView line)
{
    return EntryLine::of(line).sort != EntryLine::Sort::None;
}

// Follows the name line a person reads: the one after the last header.
class PersonName
{
public:
    // Whether the next line is a name line: only then does see() look past its first character.
    bool wantsName() const { return afterHeader; }
    void see(QStringView line)
    {
        if (afterHeader) {
            name = EntryLine::programName(line).toString();
            if (name.isNull())
                name = QLatin1String("");
        }
        afterHeader = line.startsWith(u'[');
    }
    void see(const QStringList &lines)
    {
        for (const QString &line : lines)
            see(line);
    }
    // The name, or a null string when there is no header.
    QString finish()
    {
        if (afterHeader)
            name = QLatin1String(""); // a header on the last line names nothing
        return name;
    }

private:
    bool afterHeader = false;
    QString name;
};

} // namespace

QString LostLines::savedLine(QStringView line)
{
    const EntryLine entry = EntryLine::of(line);
    const QStringView name = line.mid(entry.nameStart, entry.nameLength);
    switch (entry.sort) {
    case EntryLine::Sort::None:
        break;
    case EntryLine::Sort::Boolean:
        return QStringLiteral("L.").append(name).append(entry.on ? u"=1" : u"=0");
    case EntryLine::Sort::Setting:
        return EntryLine::prefix(entry.kind)
            .toString()
            .append(name)
            .append(u'=')
            .append(line.mid(entry.valueStart, entry.valueLength));
    }
    return QString();
}

LostLines::Count LostLines::count(QStringView text, QStringView unmarkedFirstLine,
                                  QStringView savedName)
{
    Count count;
    // The name a person reads in the file, and in what the save writes.
    PersonName readName;
    PersonName savedFileName;
    const QString savedNameLine = QStringLiteral("name=").append(savedName);
    savedFileName.see(u"[setup]");
    savedFileName.see(personLines(savedNameLine));
    bool first = true;
    bool afterHeader = false;
    // The load's own line ends: "\n", with one "\r" before it or at the very end dropped.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        if (end > start && text[end - 1] == u'\r')
            --end;
        const QStringView line = text.mid(start, end - start);
        const QStringView read = first && !unmarkedFirstLine.isNull() ? unmarkedFirstLine : line;
        const bool plain = !first && !line.contains(u'\r') && !line.contains(u'\0');
        const bool nameLine = afterHeader;
        start = next;
        first = false;
        afterHeader = line.startsWith(u'[');
        // A line after a header gives its row twice: in the header's pass and in its own.
        const int rows = givesEntry(line) ? (nameLine ? 2 : 1) : 0;
        if (plain) { // read as a person reads it, and written back as such a line
            readName.see(line);
            for (int row = 0; row < rows; ++row)
                savedFileName.see(savedFileName.wantsName() ? savedLine(line) : QString());
            continue;
        }
        // What the save writes for this line, as a person reads it.
        const QStringList rowLines = personLines(savedLine(line));
        for (int row = 0; row < rows; ++row)
            savedFileName.see(rowLines);
        QStringList written = rows > 0 ? rowLines : QStringList();
        if (nameLine && EntryLine::programName(line) == savedName)
            written += personLines(savedNameLine);
        for (const QString &seen : personLines(read)) {
            readName.see(seen);
            if (!givesEntry(seen))
                continue;
            qsizetype found = written.indexOf(seen);
            if (found < 0)
                found = written.indexOf(savedLine(seen));
            if (found < 0)
                ++count.lines;
            else
                written.removeAt(found);
        }
    }
    const QString name = readName.finish();
    count.nameLine = !name.isNull() && name != savedFileName.finish();
    return count;
}
