#pragma once

#include "settingitem.h"

#include <QString>
#include <QStringView>
#include <vector>

// The rows of the settings list in file order, stored compactly so that a
// million of them stay small: names and values are spans of one text pool.
// A row is either a Boolean entry (a check box) or a SettingItem of a kind;
// isBooleanEntry() tells them apart and kind() means something only for the latter.
class SettingEntries
{
public:
    SettingEntries() = default;
    // Rows added with the *Span functions refer to positions in this pool.
    explicit SettingEntries(QString pool);

    int count() const { return int(rows.size()); }
    void reserve(int rowCount) { rows.reserve(size_t(rowCount)); }

    bool isBooleanEntry(int row) const;
    SettingItem::Kind kind(int row) const;
    QStringView name(int row) const; // column 0
    QStringView value(int row) const; // column 1; always empty for a Boolean entry
    // The text of a list column: the name, the value, or nothing for any other column.
    QStringView columnText(int row, int column) const
    {
        return column == 0 ? name(row) : column == 1 ? value(row) : QStringView();
    }
    bool isOn(int row) const;
    // Whether the row's texts are still as a load decoded them: added by span and never
    // changed since. Decoded text holds no line feed and encodes back, so a save checks
    // only the other rows in full.
    bool isAsRead(int row) const { return rows[size_t(row)].asRead; }

    void setOn(int row, bool on);
    // Replaces the value of a SettingItem row; Boolean entries keep an empty column 1.
    // A value that would outgrow the pool's 32-bit range is not taken. The old text is
    // reclaimed once the texts replaced outweigh the rest of the pool.
    void setValue(int row, QStringView newValue);

    // Rows whose texts are copied into the pool: how the tests make entries without a file.
    // They stay in the class, as only it reaches the pool; a load adds rows by span.
    void appendBoolean(QStringView name, bool on);
    void appendSetting(SettingItem::Kind kind, QStringView name, QStringView value);
    // The same, with name and value given as positions in the pool, which holds the text a
    // load decoded.
    void appendBooleanSpan(qsizetype nameStart, qsizetype nameLength, bool on);
    void appendSettingSpan(SettingItem::Kind kind, qsizetype nameStart, qsizetype nameLength,
                           qsizetype valueStart, qsizetype valueLength);

    const QString &textPool() const { return pool; }

    // Whether a pool of this many characters can be addressed by the rows' 32-bit spans
    // and held in one QString by a process with pointers of this many bytes.
    static bool fitsPool(qint64 size, int pointerBytes = int(sizeof(void *)));
    static qint64 maxPoolSize(int pointerBytes = int(sizeof(void *)));
    // The memory one row takes besides its texts.
    static qsizetype rowBytes();

private:
    struct Row
    {
        quint32 nameStart;
        quint32 nameLength;
        quint32 valueStart;
        quint32 valueLength;
        bool checkBox;
        bool on;
        SettingItem::Kind kind;
        bool asRead;
    };

    // Appends one or two texts to the pool and says where they start, compacting
    // the pool first if needed; false when even the live texts would not fit.
    bool appendToPool(QStringView first, QStringView second, quint32 *firstStart,
                      quint32 *secondStart);
    // The rows' texts alone in a new pool of this capacity, the rows moved onto it.
    QString liveTexts(qint64 capacity);

    QString pool;
    // Characters of the pool that replaced values left behind.
    qint64 staleSize = 0;
    std::vector<Row> rows;
};

// Inline: a load, a save and the column widths call these once a row, a million times.
inline bool SettingEntries::isBooleanEntry(int row) const
{
    return rows[size_t(row)].checkBox;
}

inline QStringView SettingEntries::name(int row) const
{
    const Row &r = rows[size_t(row)];
    return QStringView(pool).mid(r.nameStart, r.nameLength);
}

inline QStringView SettingEntries::value(int row) const
{
    const Row &r = rows[size_t(row)];
    if (r.checkBox)
        return {};
    return QStringView(pool).mid(r.valueStart, r.valueLength);
}
