#pragma once

#include "settingitem.h"

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>
#include <array>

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

    // What a line of the file's bytes that starts with this byte reads as, before its
    // spans: the sort (None for no entry), the kind of a Setting, and whether the letter is
    // the one a save writes for it (upper case).
    struct Letter
    {
        Sort sort = Sort::None;
        SettingItem::Kind kind = SettingItem::Text;
        bool asWritten = false;
    };
    static Letter letterOf(char first)
    {
        const quint8 code = kindCodes[quint8(first)];
        return { Sort(code & 3), SettingItem::Kind(code >> 2 & 3), bool(code & upperBit) };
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
    // A table, not a switch: a load reads lines of every kind in turn, and a jump through a
    // switch's table is mispredicted each time the kind changes. A letter's code is its sort,
    // above the two bits of that its kind, then whether it is upper case; 0 for a line that is
    // no entry. A byte past ASCII has a place too, so a byte needs no test before the look-up.
    static constexpr quint8 upperBit = 1u << 4;
    static constexpr std::array<quint8, 256> kindCodes = [] {
        std::array<quint8, 256> codes {};
        const auto set = [&](char upper, Sort sort, SettingItem::Kind kind) {
            const auto code = quint8(quint8(sort) | quint8(kind) << 2);
            codes[size_t(upper)] = code | upperBit;
            codes[size_t(upper | 0x20)] = code;
        };
        set('L', Sort::Boolean, SettingItem::Text);
        set('S', Sort::Setting, SettingItem::Text);
        set('P', Sort::Setting, SettingItem::Path);
        set('F', Sort::Setting, SettingItem::File);
        return codes;
    }();

    static bool readKind(char16_t letter, EntryLine *entry)
    {
        const quint8 code = letter < kindCodes.size() ? kindCodes[letter] : 0;
        if (code == 0)
            return false;
        entry->sort = Sort(code & 3);
        entry->kind = SettingItem::Kind(code >> 2 & 3);
        return true;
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
