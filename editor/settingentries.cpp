/*
 * Stores the list's entries compactly: one string, the pool, holds the texts, and each row keeps
 * 32-bit starts and lengths into it. Rows come either from spans of text already in the pool or
 * from new text that appendToPool() adds at its end. An edited value is appended too and its row
 * pointed at it, so the pool grows until a rebuild drops what no row uses. Views returned by
 * name() and value() point into the pool and may dangle once text is added.
 */
#include "settingentries.h"

#include <functional>
#include <limits>

namespace {

constexpr qsizetype maxPoolSize = std::numeric_limits<quint32>::max();

} // namespace

SettingEntries::SettingEntries(QString pool)
    : pool(std::move(pool))
{
    // The parameter of the same name has been moved from, so this-> is needed to reach the member.
    Q_ASSERT(this->pool.size() <= maxPoolSize);
}

bool SettingEntries::isBooleanEntry(int row) const
{
    return rows[size_t(row)].checkBox;
}

SettingItem::Kind SettingEntries::kind(int row) const
{
    Q_ASSERT_X(!rows[size_t(row)].checkBox, "SettingEntries::kind",
               "a Boolean entry has no kind; test isBooleanEntry() first");
    return rows[size_t(row)].kind;
}

QStringView SettingEntries::name(int row) const
{
    const Row &r = rows[size_t(row)];
    return QStringView(pool).mid(r.nameStart, r.nameLength);
}

QStringView SettingEntries::value(int row) const
{
    const Row &r = rows[size_t(row)];
    if (r.checkBox)
        return {};
    return QStringView(pool).mid(r.valueStart, r.valueLength);
}

bool SettingEntries::isOn(int row) const
{
    return rows[size_t(row)].on;
}

void SettingEntries::setOn(int row, bool on)
{
    rows[size_t(row)].on = on;
}

void SettingEntries::setValue(int row, QStringView newValue)
{
    if (rows[size_t(row)].checkBox)
        return;
    // The old text stays in the pool: edits are few, and the pool is compacted
    // only when it would outgrow the 32-bit spans.
    quint32 start = 0;
    if (!appendToPool(newValue, {}, &start, nullptr))
        return;
    // Written only once the text is in, so a full pool leaves the old value in place. With pool
    // "volume5" and the value at 6, length 1, setting "12" gives "volume512" and the value at 7,
    // length 2; the "5" stays unused.
    Row &r = rows[size_t(row)];
    r.valueStart = start;
    r.valueLength = quint32(newValue.size());
}

void SettingEntries::appendBoolean(QStringView name, bool on)
{
    quint32 start = 0;
    if (appendToPool(name, {}, &start, nullptr))
        rows.push_back({ start, quint32(name.size()), 0, 0, true, on, SettingItem::Text });
}

void SettingEntries::appendSetting(SettingItem::Kind kind, QStringView name, QStringView value)
{
    quint32 nameStart = 0;
    quint32 valueStart = 0;
    if (appendToPool(name, value, &nameStart, &valueStart))
        rows.push_back({ nameStart, quint32(name.size()), valueStart, quint32(value.size()), false,
                         false, kind });
}

// Copies no text: the span must already lie inside the pool, counted from its start, and the
// assert checks that in debug builds only.
void SettingEntries::appendBooleanSpan(qsizetype nameStart, qsizetype nameLength, bool on)
{
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= pool.size());
    rows.push_back({ quint32(nameStart), quint32(nameLength), 0, 0, true, on, SettingItem::Text });
}

void SettingEntries::appendSettingSpan(SettingItem::Kind kind, qsizetype nameStart,
                                       qsizetype nameLength, qsizetype valueStart,
                                       qsizetype valueLength)
{
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= pool.size());
    Q_ASSERT(valueStart >= 0 && valueLength >= 0 && valueStart + valueLength <= pool.size());
    rows.push_back({ quint32(nameStart), quint32(nameLength), quint32(valueStart),
                     quint32(valueLength), false, false, kind });
}

bool SettingEntries::fitsPool(qsizetype size)
{
    return size <= maxPoolSize;
}

bool SettingEntries::appendToPool(QStringView first, QStringView second, quint32 *firstStart,
                                  quint32 *secondStart)
{
    const qsizetype extra = first.size() + second.size();
    if (!fitsPool(pool.size() + extra)) {
        // Rebuild the pool from the live texts only; what earlier edits left behind goes.
        qsizetype liveSize = extra;
        // Summed as qsizetype, since adding the 32-bit lengths as they are could wrap and make too
        // long a pool seem to fit.
        for (const Row &r : rows)
            liveSize += qsizetype(r.nameLength) + qsizetype(r.valueLength);
        // Nothing has changed yet, so on failure the rows and the pool stay as they were.
        if (!fitsPool(liveSize))
            return false;
        QString live;
        live.reserve(liveSize);
        for (Row &r : rows) {
            const auto nameStart = quint32(live.size());
            live.append(QStringView(pool).mid(r.nameStart, r.nameLength));
            const auto valueStart = quint32(live.size());
            live.append(QStringView(pool).mid(r.valueStart, r.valueLength));
            r.nameStart = nameStart;
            r.valueStart = valueStart;
        }
        // The new texts may be views of the old pool: copy them before it goes.
        live.append(first);
        live.append(second);
        *firstStart = quint32(live.size() - extra);
        // With 10 live characters, a first text of 3 and a second of 4, the size is now 17: the
        // first starts at 17 - 7 = 10, the second at 17 - 4 = 13.
        if (secondStart)
            *secondStart = quint32(live.size() - second.size());
        pool = std::move(live);
        return true;
    }
    // QString grows geometrically and copes with a view of itself being appended,
    // but growing for the first text would leave a view of the old pool behind.
    QString secondCopy;
    const QChar *poolBegin = pool.constData();
    // The pointers may belong to different strings, for which the built-in < promises no order;
    // std::less does.
    if (!second.isEmpty() && std::less_equal<>()(poolBegin, second.data())
        && std::less<>()(second.data(), poolBegin + pool.size())) {
        secondCopy = second.toString();
        second = secondCopy;
    }
    *firstStart = quint32(pool.size());
    pool.append(first);
    if (secondStart)
        *secondStart = quint32(pool.size());
    pool.append(second);
    return true;
}
