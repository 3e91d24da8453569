#include "codectable.h"

#include "codeccache.h"

#include <QString>
#include <QTextCodec>

const CodecTable *CodecTable::forCodec(QTextCodec *codec)
{
    // Built on the first save and kept.
    return keptForCodec<CodecTable>(codec);
}

qsizetype CodecTable::encode(QStringView text, QByteArray *bytes, Counts *counts) const
{
    const qsizetype start = bytes->size();
    bytes->resize(start + 2 * text.size());
    char *out = bytes->data() + start;
    qsizetype invalid = 0;
    // Counted here rather than in a pass of their own, which would cost as much again.
    Counts seen;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        seen.lineFeeds += u == u'\n';
        if (u < 0x80 && asciiIsItself) {
            *out++ = char(u);
            continue;
        }
        seen.replacements += u == QChar::ReplacementCharacter;
        seen.surrogates += QChar::isSurrogate(u);
        const Code code = codes[u];
        out[0] = char(code.bytes[0]);
        out[1] = char(code.bytes[1]);
        out += code.length;
        invalid += code.invalid;
    }
    bytes->resize(out - bytes->constData());
    counts->lineFeeds += seen.lineFeeds;
    counts->replacements += seen.replacements;
    counts->surrogates += seen.surrogates;
    return invalid;
}

CodecTable::CodecTable(QTextCodec *codec)
    : codes(0x10000)
{
    // Every character followed by a line feed, in one call: the line feeds
    // then mark where each character's bytes end.
    QString all;
    all.reserve(2 * 0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (!QChar::isSurrogate(u) && u != u'\n')
            all.append(QChar(char16_t(u))).append(u'\n');
    }
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray encoded = codec->fromUnicode(all.constData(), int(all.size()), &state);
    if (codec->fromUnicode(QStringLiteral("\n")) != "\n")
        return;
    codes[u'\n'] = { { '\n', 0 }, 1, 0 };

    qsizetype at = 0;
    qsizetype invalidChars = 0;
    for (qsizetype i = 0; i < all.size(); i += 2) {
        const qsizetype end = encoded.indexOf('\n', at);
        if (end < 0 || end - at > 2)
            return;
        const char16_t u = all[i].unicode();
        Code &code = codes[u];
        code.length = quint8(end - at);
        for (int b = 0; b < code.length; ++b)
            code.bytes[b] = quint8(encoded[at + b]);
        // The codec writes "?" for what it cannot encode, and nothing for what it skips.
        code.invalid = code.length == 0 || (code.length == 1 && code.bytes[0] == '?' && u != u'?');
        invalidChars += code.invalid;
        at = end + 1;
    }
    usable = at == encoded.size() && invalidChars == state.invalidChars;
    asciiIsItself = true;
    for (char16_t u = 0; u < 0x80; ++u)
        asciiIsItself = asciiIsItself && codes[u].length == 1 && codes[u].bytes[0] == u;
}
