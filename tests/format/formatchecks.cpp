#include "formatchecks.h"

#include <QTest>
#include <QTextCodec>

QTextCodec *gbk()
{
    return QTextCodec::codecForName("gbk");
}

QStringList describe(const SettingEntries &entries)
{
    QStringList rows;
    for (int row = 0; row < entries.count(); ++row) {
        if (entries.isBooleanEntry(row)) {
            // A Boolean entry's column 1 is always empty; anything there shows up.
            rows.append(
                QStringLiteral("L|%1|%2%3")
                    .arg(entries.name(row), entries.isOn(row) ? "1" : "0", entries.value(row)));
            continue;
        }
        const char *letter = entries.kind(row) == SettingItem::Text ? "S"
            : entries.kind(row) == SettingItem::Path                ? "P"
                                                                    : "F";
        rows.append(QStringLiteral("%1|%2|%3").arg(letter, entries.name(row), entries.value(row)));
    }
    return rows;
}

SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries)
{
    const SettingsFormat::Encoded encoded = SettingsFormat::encode(programName, entries, gbk());
    const SettingsFormat::Checked checked = SettingsFormat::check(programName, entries, gbk());
    if (checked.refusal != encoded.refusal || checked.refusedRow != encoded.refusedRow)
        QTest::qFail("the check and encode disagree on a refusal", __FILE__, __LINE__);
    if (encoded.refusal != SettingsFormat::Refusal::None)
        return encoded;
    if (checked.replacesInvalidBytes != encoded.replacesInvalidBytes)
        QTest::qFail("the check and encode disagree on replacements", __FILE__, __LINE__);
    QByteArray pieces;
    int pieceCount = 0;
    const bool whole = SettingsFormat::encodeTo(programName, entries, gbk(),
                                                [&](const char *data, qsizetype size) {
                                                    pieces.append(data, size);
                                                    ++pieceCount;
                                                    return true;
                                                });
    if (!whole || pieces != encoded.bytes)
        QTest::qFail("the bytes written in pieces are not the encoded ones", __FILE__, __LINE__);
    // A sink that refuses stops the write, and the write says so.
    int refusedAfter = 0;
    const bool stopped
        = !SettingsFormat::encodeTo(programName, entries, gbk(), [&](const char *, qsizetype) {
              return ++refusedAfter < pieceCount;
          });
    if (!stopped || refusedAfter != pieceCount)
        QTest::qFail("a refusing sink did not stop the write", __FILE__, __LINE__);
    return encoded;
}

QByteArray save(const SettingsFormat::Loaded &loaded)
{
    const SettingsFormat::Encoded encoded = encodeBothWays(loaded.programName, loaded.entries);
    if (encoded.refusal != SettingsFormat::Refusal::None)
        qWarning("save refused at row %d", encoded.refusedRow);
    return encoded.bytes;
}

QByteArray gbkBytes(const char16_t *text)
{
    return gbk()->fromUnicode(QString::fromUtf16(text));
}
