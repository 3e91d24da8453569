#include "settingentries.h"

#include "entryline.h"

#include <functional>

SettingEntries::SettingEntries(QByteArray bytes, const DecodeTable *table, bool allValid)
    : bytes(std::move(bytes))
    , table(table)
    , bytesAllValid(allValid)
{
    Q_ASSERT(table && table->cutsAtLowBytes());
    Q_ASSERT(this->bytes.size() <= qsizetype(std::numeric_limits<quint32>::max()));
}

SettingEntries::SettingEntries(QString text)
    : pool(std::move(text))
{
    Q_ASSERT(fitsPool(pool.size()));
}

QString SettingEntries::textOf(const Source &source, qsizetype limit) const
{
    if (!source.isBytes)
        return source.text.left(limit).toString();
    return table->decodedSpan(source.bytes, limit);
}

bool SettingEntries::holdsReplacement(int row) const
{
    const Row &r = rows[size_t(row)];
    const auto holds = [&](const Source &source, quint32 cleanBit) {
        return source.isBytes ? !(r.bits & cleanBit)
                              : source.text.contains(QChar(QChar::ReplacementCharacter));
    };
    return holds(nameSource(row), nameCleanBit) || holds(valueSource(row), valueCleanBit);
}

qint64 SettingEntries::savedSizeBound(int row) const
{
    // A byte of the file is written as itself or as one "?"; GBK takes at most two bytes
    // for a UTF-16 unit.
    const auto bound = [](const Source &source) {
        return source.isBytes ? qint64(source.bytes.size()) : 2 * qint64(source.text.size());
    };
    return bound(nameSource(row)) + bound(valueSource(row));
}

bool SettingEntries::keptLine(int row, QByteArrayView *line) const
{
    if (!savesItsBytes(row))
        return false;
    const bool boolean = isBooleanEntry(row);
    const QByteArrayView name = nameSource(row).bytes;
    const QByteArrayView value = boolean ? QByteArrayView() : valueSource(row).bytes;
    const qsizetype nameStart = name.data() - bytes.constData();
    const qsizetype end = keptLineEnd(rows[size_t(row)].bits, nameStart, name.size(),
                                      boolean ? 0 : value.data() - bytes.constData(), value.size());
    if (end < 0)
        return false;
    *line = QByteArrayView(bytes.constData() + nameStart - 2, end - (nameStart - 2));
    return true;
}

bool SettingEntries::followsKeptLine(int row) const
{
    QByteArrayView line;
    QByteArrayView before;
    return row > 0 && keptLine(row, &line) && keptLine(row - 1, &before)
        && before.data() + before.size() == line.data();
}

void SettingEntries::rowChanged(int row)
{
    for (int r = row; r <= row + 1 && r < count(); ++r)
        pieceStarts.set(r, !followsKeptLine(r));
    if (row == count() - 1)
        keptEnd = unknownKeptEnd;
}

void SettingEntries::setOn(int row, bool on)
{
    Row &r = rows[size_t(row)];
    r.bits = on ? r.bits | onBit : r.bits & ~quint32(onBit);
    // A Boolean entry's line is kept while its state is the one the file holds.
    rowChanged(row);
}

void SettingEntries::setValue(int row, QStringView newValue)
{
    if (isBooleanEntry(row))
        return;
    // A value set before that is the pool's last text gives its place to the new one:
    // agreeing one long value again and again then needs no more room than the value. Not
    // a text as read, which other rows may share, nor when the new value is a view of the
    // pool, nor when the pool could not hold it, which would lose the old one.
    bool tookItsPlace = false;
    if (const Row &r = rows[size_t(row)]; (r.bits & sideBit) && !(r.bits & asReadBit)) {
        const Side &old = sides[r.start];
        const QChar *poolBegin = pool.constData();
        const bool viewOfPool = std::less_equal<>()(poolBegin, newValue.data())
            && std::less<>()(newValue.data(), poolBegin + pool.size());
        if (old.valueInPool && qint64(old.valueStart) + old.valueLength == pool.size()
            && !viewOfPool && fitsPool(qint64(old.valueStart) + newValue.size())) {
            pool.truncate(old.valueStart);
            tookItsPlace = true;
        }
    }
    quint32 start = 0;
    if (!appendToPool(newValue, {}, &start, nullptr))
        return;
    Row &r = rows[size_t(row)];
    if (!(r.bits & sideBit)) {
        sides.push_back(sideOf(r));
        r.start = quint32(sides.size() - 1);
        r.bits |= sideBit;
    }
    Side &s = sides[r.start];
    if (s.valueInPool && !tookItsPlace)
        staleSize += s.valueLength;
    s.valueStart = start;
    s.valueLength = quint32(newValue.size());
    s.valueInPool = true;
    r.bits &= ~quint32(asReadBit);
    rowChanged(row);
    // Agreeing long values again and again would otherwise grow the pool without end.
    if (staleSize > pool.size() - staleSize)
        pool = liveTexts(pool.size() - staleSize);
}

SettingEntries::Side SettingEntries::sideOf(const Row &r) const
{
    if (r.bits & sideBit)
        return sides[r.start];
    const Source value = valueSource(int(&r - rows.data()));
    const auto valueStart = quint32(value.bytes.data() - bytes.constData());
    return { r.start, r.bits >> nameLengthShift, valueStart, r.valueLength, false, false };
}

void SettingEntries::appendBoolean(QStringView name, bool on)
{
    quint32 start = 0;
    if (!appendToPool(name, {}, &start, nullptr))
        return;
    sides.push_back({ start, quint32(name.size()), 0, 0, true, true });
    rows.push_back(
        { quint32(sides.size() - 1),
          checkBoxBit | (on ? onBit : 0) | sideBit | quint32(SettingItem::Text) << kindShift, 0 });
    appendPieceStart(-1, -1);
}

void SettingEntries::appendSetting(SettingItem::Kind kind, QStringView name, QStringView value)
{
    quint32 nameStart = 0;
    quint32 valueStart = 0;
    if (!appendToPool(name, value, &nameStart, &valueStart))
        return;
    sides.push_back(
        { nameStart, quint32(name.size()), valueStart, quint32(value.size()), true, true });
    rows.push_back({ quint32(sides.size() - 1), sideBit | quint32(kind) << kindShift, 0 });
    appendPieceStart(-1, -1);
}

bool SettingEntries::isClean(qsizetype start, qsizetype length) const
{
    return bytesAllValid || table->isClean(QByteArrayView(bytes.constData() + start, length));
}

void SettingEntries::appendOtherRow(quint32 flags, qsizetype nameStart, qsizetype nameLength,
                                    qsizetype valueStart, qsizetype valueLength, bool knownClean)
{
    flags |= asReadBit;
    if (!table) {
        Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= pool.size());
        Q_ASSERT(valueStart >= 0 && valueLength >= 0 && valueStart + valueLength <= pool.size());
        sides.push_back({ quint32(nameStart), quint32(nameLength), quint32(valueStart),
                          quint32(valueLength), true, true });
        rows.push_back({ quint32(sides.size() - 1), flags | sideBit, 0 });
        appendPieceStart(-1, -1);
        return;
    }
    Q_ASSERT(nameStart >= 0 && nameLength >= 0 && nameStart + nameLength <= bytes.size());
    Q_ASSERT(valueStart >= 0 && valueLength >= 0 && valueStart + valueLength <= bytes.size());
    if (knownClean || isClean(nameStart, nameLength))
        flags |= nameCleanBit;
    if (!(flags & checkBoxBit) && (knownClean || isClean(valueStart, valueLength)))
        flags |= valueCleanBit;
    // Whether a save may write the line as it stands, asked while its bytes are at hand. The
    // clean bits count: a line of bytes that are not valid is saved with "?" for them.
    const bool clean = (flags & nameCleanBit) && ((flags & checkBoxBit) || (flags & valueCleanBit));
    const qsizetype lineEnd
        = clean ? keptLineEnd(flags, nameStart, nameLength, valueStart, valueLength) : -1;
    // A Boolean entry's value is never read: any place will do.
    if (flags & checkBoxBit)
        valueStart = nameStart + nameLength + 1;
    ValueAt at = atLineStart;
    if (valueStart == nameStart + nameLength + 1)
        at = afterName;
    else if (valueStart == nameStart)
        at = atName;
    const qsizetype nameOffset = nameStart - valueStart;
    if (nameLength <= qsizetype(longestCompactName)
        && (at != atLineStart || (nameOffset > 0 && nameOffset <= 3))) {
        flags |= quint32(at) << valueShift
            | quint32(at == atLineStart ? nameOffset : 0) << nameOffsetShift
            | quint32(nameLength) << nameLengthShift;
        // Field by field: a row built whole on the stack and copied waits for its own stores.
        Row &r = rows.emplace_back();
        r.start = quint32(nameStart);
        r.bits = flags;
        r.valueLength = quint32(valueLength);
        appendPieceStart(nameStart - 2, lineEnd);
        return;
    }
    sides.push_back({ quint32(nameStart), quint32(nameLength), quint32(valueStart),
                      quint32(valueLength), false, false });
    rows.push_back({ quint32(sides.size() - 1), flags | sideBit, 0 });
    appendPieceStart(nameStart - 2, lineEnd);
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
    static_assert(sizeof(Row) == 12, "a row is 12 bytes on every target");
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
        for (const Side &s : sides)
            liveSize += (s.nameInPool ? qint64(s.nameLength) : 0)
                + (s.valueInPool ? qint64(s.valueLength) : 0);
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
    for (Side &s : sides) {
        if (s.nameInPool) {
            const auto nameStart = quint32(live.size());
            live.append(QStringView(pool).mid(s.nameStart, s.nameLength));
            s.nameStart = nameStart;
        }
        if (s.valueInPool) {
            const auto valueStart = quint32(live.size());
            live.append(QStringView(pool).mid(s.valueStart, s.valueLength));
            s.valueStart = valueStart;
        }
    }
    staleSize = 0;
    return live;
}
