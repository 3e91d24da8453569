#pragma once

#include <QtGlobal>

// Only the kinds of the entries that are not Boolean, named as the rows of those entries are
// known; the rows themselves are SettingEntries'. A kind says how the user edits the value
// and which letter the file uses for it.
class SettingItem
{
public:
    enum Kind : quint8 {
        File = 0, // "F": a file path, picked with files shown
        Path = 1, // "P": a folder path, picked from folders only
        Text = 2, // "S": free text, edited in the edit panel
    };
};
