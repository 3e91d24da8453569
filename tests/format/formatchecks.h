#pragma once

#include "settingsformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextCodec;

// What the format's suites share: the codec, a compact view of entries, and the two ways a
// save encodes checked against each other.

// The settings file's codec.
QTextCodec *gbk();

// One row as "L|name|1" or "S|name|value" (P, F likewise), for compact tables.
QStringList describe(const SettingEntries &entries);

// encode() in GBK, checked as encodebothways.h says: any disagreement fails the test that
// called it.
SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries);

// What a save of loaded writes, encoded both ways; a refusal is warned of.
QByteArray save(const SettingsFormat::Loaded &loaded);

// text in GBK.
QByteArray gbkBytes(const char16_t *text);
