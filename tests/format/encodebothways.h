#pragma once

#include "settingsformat.h"

#include <QByteArray>
#include <QString>

class QTextCodec;

// encode(), checked against the way a save in the window takes: the check first, then the
// bytes written in pieces, then a sink that refuses the last piece. Each property that does
// not hold is named to fail, the test's way of failing or the fuzzer's.
template<typename Fail>
SettingsFormat::Encoded encodeBothWays(const QString &programName, const SettingEntries &entries,
                                       QTextCodec *codec, Fail fail)
{
    const SettingsFormat::Encoded encoded = SettingsFormat::encode(programName, entries, codec);
    const SettingsFormat::Checked checked = SettingsFormat::check(programName, entries, codec);
    if (checked.refusal != encoded.refusal || checked.refusedRow != encoded.refusedRow)
        fail("the check refuses what encode refuses, at the same row");
    if (encoded.refusal != SettingsFormat::Refusal::None)
        return encoded;
    if (checked.replacesInvalidBytes != encoded.replacesInvalidBytes)
        fail("the check flags what encode flags");
    QByteArray pieces;
    int pieceCount = 0;
    const bool whole = SettingsFormat::encodeTo(programName, entries, codec,
                                                [&](const char *data, qsizetype size) {
                                                    pieces.append(data, size);
                                                    ++pieceCount;
                                                    return true;
                                                });
    if (!whole || pieces != encoded.bytes)
        fail("written in pieces == encoded");
    int refusedAfter = 0;
    const bool stopped
        = !SettingsFormat::encodeTo(programName, entries, codec, [&](const char *, qsizetype) {
              return ++refusedAfter < pieceCount;
          });
    if (!stopped || refusedAfter != pieceCount)
        fail("a sink that refuses stops the write, and the write says so");
    return encoded;
}
