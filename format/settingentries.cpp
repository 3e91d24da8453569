#include "settingentries.h"

#include <functional>
#include <limits>

SettingEntries::SettingEntries(QString pool)
    : pool(std::move(pool))
{
    Q_ASSERT(fitsPool(this->pool.size()));
}

SettingItem::Kind SettingEntries::kind(int row) const
{
    Q_ASSERT_X(!rows[size_t(row)].checkBox, "SettingEntries::kind",
               "a Boolean entry has no kind; test isBooleanEntry() first");
    return rows[size_t(row)].kind;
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
    quint32 start = 0;
    if (!appendToPool(newValue, {}, &start, nullptr))
        return;
    Row &r = rows[size_t(row)];
    staleSize += r.valueLength;
    r.valueStart = start;
    r.valueLength = quint32(newValue.size());
    r.asRead = false;
    // Agreeing a long value again and again would otherwise grow the pool without end.
    if (staleSize > pool.size() - staleSize)
        pool = liveTexts(pool.size() - staleSize);
}

void SettingEntries::appendBoolean(QStringView name, bool on)
{
    quint32 start = 0;
    if (appendToPool(name, {}, &start, nullptr))
        rows.push_back({ start, quint32(name.size()), 0, 0, true, on, SettingItem::Text, false });
}

void SettingEntries::appendSetting(SettingItem::Kind kind, QStringView name, QStringView value)
{
    quint32 nameStart = 0;
    quint32 valueStart = 0;
    if (appendToPool(name, value, &nameStart, &valueStart))
        rows.push_back({ nameStart, quint32(name.size()), valueStart, quint32(value.size()), false,
                         false, kind, false });
}

void SettingEntries::appendBooleanSpan(qsizetype nameStart, qsizetype nameLength, bool on)
{
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= pool.size());
    rows.push_back(
        { quint32(nameStart), quint32(nameLength), 0, 0, true, on, SettingItem::Text, true });
}

void SettingEntries::appendSettingSpan(SettingItem::Kind kind, qsizetype nameStart,
                                       qsizetype nameLength, qsizetype valueStart,
                                       qsizetype valueLength)
{
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= pool.size());
    Q_ASSERT(valueStart >= 0 && valueLength >= 0 && valueStart + valueLength <= pool.size());
    rows.push_back({ quint32(nameStart), quint32(nameLength), quint32(valueStart),
                     quint32(valueLength), false, false, kind, true });
}

qint64 SettingEntries::maxPoolSize(int pointerBytes)
{
    // One QString is one block, which may not exceed the largest qsizetype; the
    // block holds two bytes a character, a terminating null and a header (16 bytes
    // in Qt 6.4, 64 allowed for).
    const qint64 maxBlock = pointerBytes < 8 ? std::numeric_limits<qint32>::max()
                                             : std::numeric_limits<qint64>::max();
    const qint64 maxString = (maxBlock - 64) / 2;
    return qMin<qint64>(std::numeric_limits<quint32>::max(), maxString);
}

bool SettingEntries::fitsPool(qint64 size, int pointerBytes)
{
    return size >= 0 && size <= maxPoolSize(pointerBytes);
}

qsizetype SettingEntries::rowBytes()
{
    return sizeof(Row);
}

bool SettingEntries::appendToPool(QStringView first, QStringView second, quint32 *firstStart,
                                  quint32 *secondStart)
{
    // In 64 bits: two texts of a full pool add up past a 32-bit qsizetype.
    const qint64 extra = qint64(first.size()) + second.size();
    if (!fitsPool(pool.size() + extra)) {
        // Rebuild the pool from the live texts only; what earlier edits left behind goes.
        qint64 liveSize = extra;
        for (const Row &r : rows)
            liveSize += qint64(r.nameLength) + r.valueLength;
        if (!fitsPool(liveSize))
            return false;
        QString live = liveTexts(liveSize);
        // The new texts may be views of the old pool: copy them before it goes.
        live.append(first);
        live.append(second);
        *firstStart = quint32(live.size() - extra);
        if (secondStart)
            *secondStart = quint32(live.size() - second.size());
        pool = std::move(live);
        return true;
    }
    // QString grows geometrically and copes with a view of itself being appended,
    // but growing for the first text would leave a view of the old pool behind.
    QString secondCopy;
    const QChar *poolBegin = pool.constData();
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

QString SettingEntries::liveTexts(qint64 capacity)
{
    QString live;
    live.reserve(qsizetype(capacity));
    for (Row &r : rows) {
        const auto nameStart = quint32(live.size());
        live.append(QStringView(pool).mid(r.nameStart, r.nameLength));
        const auto valueStart = quint32(live.size());
        live.append(QStringView(pool).mid(r.valueStart, r.valueLength));
        r.nameStart = nameStart;
        r.valueStart = valueStart;
    }
    staleSize = 0;
    return live;
}
