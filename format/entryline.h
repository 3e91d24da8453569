#pragma once

#include "settingitem.h"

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
        if (line.isEmpty())
            return entry;
        switch (line[0].unicode()) {
        case u'L':
        case u'l':
            entry.sort = Sort::Boolean;
            break;
        case u'S':
        case u's':
            entry.sort = Sort::Setting;
            break;
        case u'P':
        case u'p':
            entry.sort = Sort::Setting;
            entry.kind = SettingItem::Path;
            break;
        case u'F':
        case u'f':
            entry.sort = Sort::Setting;
            entry.kind = SettingItem::File;
            break;
        default:
            return entry;
        }
        const qsizetype size = line.size();
        // The name before the "=" is a few characters: a plain scan costs less than the
        // library's search sets up.
        const QChar *const equals = std::find(line.begin(), line.end(), u'=');
        const qsizetype p = equals == line.end() ? -1 : equals - line.begin();
        entry.valueStart = p + 1; // all of the line when there is no "="
        entry.valueLength = size - p - 1;
        // The second character is skipped unexamined; the name ends at the first "="
        // unless there is none or it is that second character.
        if (size >= 3) {
            entry.nameStart = 2;
            entry.nameLength = (p < 2 ? size : p) - 2;
        }
        entry.on = entry.valueLength == 1 && line[size - 1] == u'1';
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
};
