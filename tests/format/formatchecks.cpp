/*
 * Turns rows of entries into short strings a test can compare, and puts a save through the two-way
 * encoding check with GBK as the codec. save() calls the two-argument encodeBothWays(), which
 * hands the template its codec and a way to fail, so a disagreement reaches the running test
 * without its caller looking for one.
 */
#include "formatchecks.h"

#include "encodebothways.h"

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
        // This arg() fills all three places in one pass, so a name that itself holds "%3" stays as
        // it is.
        rows.append(QStringLiteral("%1|%2|%3").arg(letter, entries.name(row), entries.value(row)));
    }
    return rows;
}

SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries)
{
    // qFail() records the failure and, by itself, does not leave the test: the template goes on
    // and still returns its result.
    return encodeBothWays(programName, entries, gbk(),
                          [](const char *what) { QTest::qFail(what, __FILE__, __LINE__); });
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
