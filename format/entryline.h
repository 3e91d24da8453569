#pragma once

#include "settingitem.h"

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>

// How one line of the file reads: as an entry (the kind letter, the skipped second character,
// the name up to the first "=", the value after it), and as a name line. Positions are within
// the line.
struct EntryLine
{
    enum class Sort : quint8 { None, Boolean, Setting };

    Sort sort = Sort::None;
    SettingItem::Kind kind = SettingItem::Text; // of a Setting
    bool on = false; // of a Boolean
    qsizetype nameStart = 0;
    qsizetype nameLength = 0;
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;

    // Inline: a load reads a million of them.
    static EntryLine of(QStringView line)
    {
        EntryLine entry;
        if (line.isEmpty() || !readKind(line[0].unicode(), &entry))
            return entry;
        // The name before the "=" is a few characters: a plain scan costs less than the
        // library's search sets up.
        const QChar *const equals = std::find(line.begin(), line.end(), u'=');
        const qsizetype p = equals == line.end() ? -1 : equals - line.begin();
        // The second character is skipped unexamined.
        entry.readSpans(line.size(), p, line.size() >= 3 ? 2 : line.size());
        entry.on = entry.valueLength == 1 && line[line.size() - 1] == u'1';
        return entry;
    }

    // The same line as the file's bytes, where each ASCII character is its byte and no
    // other character holds an ASCII byte (DecodeTable::cutsAtLowBytes()); positions are
    // in bytes. secondBytes: how many bytes the line's second character takes; equals: where
    // its first "=" is, or -1, which the pass that cut the line found.
    static EntryLine ofBytes(QByteArrayView line, qsizetype secondBytes, qsizetype equals)
    {
        EntryLine entry;
        if (line.isEmpty() || !readKind(char16_t(quint8(line[0])), &entry))
            return entry;
        entry.readSpans(line.size(), equals, 1 + secondBytes);
        entry.on = entry.valueLength == 1 && line[line.size() - 1] == '1';
        return entry;
    }

    // The program name a name line gives: the text after its first "=", or all of it.
    static QStringView programName(QStringView nameLine)
    {
        const qsizetype p = nameLine.indexOf(u'=');
        return p < 0 ? nameLine : nameLine.mid(p + 1);
    }

    static QStringView prefix(SettingItem::Kind kind)
    {
        switch (kind) {
        case SettingItem::File:
            return u"F.";
        case SettingItem::Path:
            return u"P.";
        case SettingItem::Text:
            break;
        }
        return u"S.";
    }

    // The same in the file's bytes.
    static QByteArrayView prefixBytes(SettingItem::Kind kind)
    {
        switch (kind) {
        case SettingItem::File:
            return "F.";
        case SettingItem::Path:
            return "P.";
        case SettingItem::Text:
            break;
        }
        return "S.";
    }

private:
    static bool readKind(char16_t letter, EntryLine *entry)
    {
        switch (letter) {
        case u'L':
        case u'l':
            entry->sort = Sort::Boolean;
            return true;
        case u'S':
        case u's':
            entry->sort = Sort::Setting;
            return true;
        case u'P':
        case u'p':
            entry->sort = Sort::Setting;
            entry->kind = SettingItem::Path;
            return true;
        case u'F':
        case u'f':
            entry->sort = Sort::Setting;
            entry->kind = SettingItem::File;
            return true;
        default:
            return false;
        }
    }

    // size: the line's; p: where its first "=" is, or -1; third: where its third
    // character starts (size when it has fewer).
    void readSpans(qsizetype size, qsizetype p, qsizetype third)
    {
        valueStart = p + 1; // all of the line when there is no "="
        valueLength = size - p - 1;
        // The name ends at the first "=" unless there is none or it is the second character.
        if (third < size) {
            nameStart = third;
            nameLength = (p < 2 ? size : p) - third;
        }
    }
};
