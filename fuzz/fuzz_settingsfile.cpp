// Load and save arbitrary settings files and check what must hold:
//   - the load decodes exactly as the codec does, and counts its replacement characters:
//     each row, kept as spans of the file's bytes, reads as the codec's text of its line,
//     its name read straight from the row's span included;
//   - the line splitter agrees with QTextStream::readLine on the decoded text;
//   - nothing the reader produced is refused by the writer (decoding never
//     yields a line feed inside a line or a character GBK cannot encode back;
//     replacement characters are flagged, not refused), a value or program
//     name ending in "\r" (read from "...\r\r\n") included;
//   - a save checked first and then written in pieces gives what encode() gives: the same
//     refusal at the same row, the same flag, the same bytes, and a sink that refuses the
//     last piece stops the write, which says so;
//   - the row count never changes after the first load;
//   - with some rows toggled or set and the rest not, each row saves as it now stands,
//     and toggled back, the save is the first one's again;
//   - the second load gives the first load's rows and name (with replacement
//     characters read back as the "?" that GBK wrote for them), except where
//     the rules themselves change them (below), and then load+save reproduces
//     the saved bytes exactly;
//   - an unchanged file saves to the same bytes: a saved file, loaded and saved
//     again, comes back byte for byte (values ending in "\r" among them), but
//     for the rows below, and at once after them.
//
// Where the rules change a reloaded row (so the first two saves may differ):
//   - a name holding "=" comes only from a line whose second character is the
//     first "=": "L=a=1" loads as name "a=1", value "a=1" (off) and saves as
//     "L.a=1=0", which reloads as name "a", saved "L.a=0";
// Lines right after a header are read twice but always saved as rows, so they
// reload as the same rows.

#include "encodebothways.h"
#include "entryline.h"
#include "settingsformat.h"
#include "textstreamlines.h"

#include <QTextCodec>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// encode(), checked against the check and the written pieces that a save in the window uses
// (encodebothways.h), failing as every property here does.
SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries,
                                       QTextCodec *codec)
{
    return ::encodeBothWays(programName, entries, codec,
                            [](const char *what) { require(false, what); });
}

// A row the second load may legitimately read differently.
bool rewrittenOnReload(const SettingEntries &entries, int row)
{
    return entries.name(row).contains(u'=');
}

// What a text reads as after a save: GBK writes a replacement character as "?".
QString saved(QStringView text)
{
    return text.toString().replace(QChar(0xFFFD), u'?');
}

bool sameRowAfterSave(const SettingEntries &before, const SettingEntries &after, int row)
{
    if (before.isBooleanEntry(row) != after.isBooleanEntry(row)
        || saved(before.name(row)) != after.name(row))
        return false;
    if (before.isBooleanEntry(row))
        return before.isOn(row) == after.isOn(row);
    return before.kind(row) == after.kind(row) && saved(before.value(row)) == after.value(row);
}

// Whether the rows and the program name are those of the codec's text cut by QTextStream: the
// line after a header is its name line, read in the header's pass and again in its own.
bool sameAsTheText(const SettingsFormat::Loaded &loaded, const QString &text)
{
    const SettingEntries &entries = loaded.entries;
    const QStringList lines = textStreamLines(text);
    QString programName;
    int row = 0;
    const auto sameRow = [&](QStringView line) {
        const EntryLine entry = EntryLine::of(line);
        if (entry.sort == EntryLine::Sort::None)
            return true;
        if (row >= entries.count())
            return false;
        const bool boolean = entry.sort == EntryLine::Sort::Boolean;
        const QStringView name = line.mid(entry.nameStart, entry.nameLength);
        // The span a pass over every name reads, where the row has one, is the same name.
        QByteArrayView span;
        bool spanBoolean = false;
        const bool sameSpan = !entries.nameSpan(row, &span, &spanBoolean)
            || (spanBoolean == boolean && entries.textOf({ span, {}, true }) == name);
        const bool same = entries.isBooleanEntry(row) == boolean && sameSpan
            && entries.name(row) == name
            && (boolean ? entries.isOn(row) == entry.on && entries.value(row).isEmpty()
                        : entries.kind(row) == entry.kind
                        && entries.value(row) == line.mid(entry.valueStart, entry.valueLength));
        ++row;
        return same;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.startsWith(u'[')) {
            line = i + 1 < lines.size() ? QStringView(lines[i + 1]) : QStringView(u"");
            programName = EntryLine::programName(line).toString();
            if (programName.isNull())
                programName = QLatin1String("");
        }
        if (!sameRow(line))
            return false;
    }
    return row == entries.count() && programName == loaded.programName
        && programName.isNull() == loaded.programName.isNull();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTextCodec *const codec = QTextCodec::codecForName("gbk");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString text = codec->toUnicode(input);
    require(SettingsFormat::splitLines(text) == textStreamLines(text), "splitLines == QTextStream");

    const SettingsFormat::Loaded first = SettingsFormat::parse(input, codec);
    require(!first.tooLarge, "small input is not too large");
    require((first.invalidBytes > 0) >= text.contains(QChar(0xFFFD)), "invalid bytes counted");
    require(sameAsTheText(first, text), "the load decodes as the codec does");
    require(first.invalidBytes == text.count(QChar(0xFFFD)) + first.droppedBytes,
            "every replacement character counted");

    const SettingsFormat::Encoded save1 = encodeBothWays(first.programName, first.entries, codec);
    require(save1.refusal == SettingsFormat::Refusal::None, "first save accepted");
    bool keepsReplacement = first.programName.contains(QChar(0xFFFD));
    for (int row = 0; row < first.entries.count(); ++row)
        keepsReplacement = keepsReplacement || first.entries.name(row).contains(QChar(0xFFFD))
            || first.entries.value(row).contains(QChar(0xFFFD));
    require(save1.replacesInvalidBytes == keepsReplacement, "replacements flagged");

    const SettingsFormat::Loaded second = SettingsFormat::parse(save1.bytes, codec);
    require(second.invalidBytes == 0, "a saved file decodes cleanly");
    require(second.entries.count() == first.entries.count(), "row count kept on reload");
    require(second.programName == saved(first.programName), "program name kept on reload");

    bool rewritten = false;
    for (int row = 0; row < first.entries.count(); ++row) {
        if (rewrittenOnReload(first.entries, row))
            rewritten = true;
        else
            require(sameRowAfterSave(first.entries, second.entries, row), "row kept on reload");
    }

    const SettingsFormat::Encoded save2 = encodeBothWays(second.programName, second.entries, codec);
    require(save2.refusal == SettingsFormat::Refusal::None, "second save accepted");
    require(rewritten || save2.bytes == save1.bytes, "an unchanged file saves to the same bytes");

    // Whatever the rules rewrote, they rewrote once: from here on, the same bytes.
    const SettingsFormat::Loaded third = SettingsFormat::parse(save2.bytes, codec);
    require(third.entries.count() == first.entries.count(), "row count kept on reload");
    const SettingsFormat::Encoded save3
        = SettingsFormat::encode(third.programName, third.entries, codec);
    require(save3.refusal == SettingsFormat::Refusal::None, "later save accepted");
    require(save3.bytes == save2.bytes, "a saved file saves to the same bytes");

    // Editing a value through the pool and back must not change the output.
    SettingEntries edited = first.entries;
    for (int row = 0; row < edited.count(); ++row) {
        if (!edited.isBooleanEntry(row)) {
            // Twice: the first time the value leaves the file's bytes for the pool, the
            // second time it replaces a value there, which compacts the pool when the
            // replaced texts outweigh the rest.
            edited.setValue(row, edited.value(row));
            edited.setValue(row, edited.value(row));
        }
    }
    const SettingsFormat::Encoded editedSave = encodeBothWays(first.programName, edited, codec);
    require(editedSave.bytes == save1.bytes, "setValue with the same value changes nothing");

    // Some rows changed and others not, as a user leaves them: a row chosen by the input is
    // toggled or set to its own value; then the toggled ones back again. A save writes each
    // row as it now stands, the rows around it as they were.
    SettingEntries some = first.entries;
    const auto chosen = [&](int row) { return (size_t(row) * 7 + size) % 3 == 0; };
    for (int row = 0; row < some.count(); ++row) {
        if (chosen(row) && some.isBooleanEntry(row))
            some.setOn(row, !some.isOn(row));
        else if (chosen(row))
            some.setValue(row, some.value(row));
    }
    const SettingsFormat::Encoded someSave = encodeBothWays(first.programName, some, codec);
    const SettingsFormat::Loaded someRead = SettingsFormat::parse(someSave.bytes, codec);
    require(someRead.entries.count() == some.count(), "row count kept after some changes");
    for (int row = 0; row < some.count(); ++row)
        require(rewrittenOnReload(some, row) || sameRowAfterSave(some, someRead.entries, row),
                "a row saved as it stands among unchanged ones");
    for (int row = 0; row < some.count(); ++row)
        if (chosen(row) && some.isBooleanEntry(row))
            some.setOn(row, !some.isOn(row));
    require(encodeBothWays(first.programName, some, codec).bytes == save1.bytes,
            "toggled back, a save writes what it did before");

    // A value the file cannot hold is refused at its own row, never earlier.
    if (first.entries.count() > 0) {
        const int row = int(size % size_t(first.entries.count()));
        if (!first.entries.isBooleanEntry(row)) {
            const auto refusedAt = [&](const QString &value, SettingsFormat::Refusal why) {
                SettingEntries bad = first.entries;
                bad.setValue(row, value);
                const SettingsFormat::Encoded refused
                    = encodeBothWays(first.programName, bad, codec);
                return refused.refusal == why && refused.refusedRow == row
                    && refused.bytes.isEmpty();
            };
            require(refusedAt(QStringLiteral("a\nb"), SettingsFormat::Refusal::LineFeed),
                    "line feed refused at its row");
            require(
                refusedAt(QString::fromUtf16(u"\U0001F600"), SettingsFormat::Refusal::Unencodable),
                "unencodable character refused at its row");
        }
    }
    return 0;
}
