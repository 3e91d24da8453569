#include "filenamecodec.h"

#include <algorithm>

namespace {

constexpr char16_t escapeBase = 0xDC00;
constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

bool startsWithBom(const uchar *p, qsizetype size)
{
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// The length of the valid UTF-8 sequence at p, 0 if there is none: shortest
// form only, no surrogates, nothing above U+10FFFF. The rules of
// QByteArrayView::isValidUtf8().
qsizetype sequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = *p;
    if (lead < 0x80)
        return 1;
    qsizetype length;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead < 0xC2) {
        return 0;
    } else if (lead < 0xE0) {
        length = 2;
    } else if (lead < 0xF0) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    } else if (lead < 0xF5) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong below
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Valid UTF-8 onto name. QString::fromUtf8() drops a byte-order mark at the
// start of what it is given, so marks there are appended by hand.
void appendUtf8(QString &name, const uchar *p, qsizetype size)
{
    while (startsWithBom(p, size)) {
        name += QChar(0xFEFF);
        p += 3;
        size -= 3;
    }
    if (size > 0)
        name += QString::fromUtf8(reinterpret_cast<const char *>(p), size);
}

bool isEscape(QStringView name, qsizetype i)
{
    const char16_t unit = name[i].unicode();
    return unit >= firstEscape && unit <= lastEscape
        && (i == 0 || !QChar::isHighSurrogate(name[i - 1].unicode()));
}

} // namespace

QString FileNameCodec::decode(QByteArrayView bytes)
{
    const auto *begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = begin + bytes.size();
    // Most names are ASCII, which is its own text: one pass, no UTF-8 decoder.
    if (std::all_of(begin, end, [](uchar c) { return c < 0x80; }))
        return QString::fromLatin1(bytes);
    QString name;
    if (bytes.isValidUtf8()) {
        appendUtf8(name, begin, bytes.size());
        return name;
    }
    name.reserve(bytes.size());
    const uchar *run = begin;
    const uchar *p = begin;
    while (p < end) {
        if (const qsizetype length = sequenceLength(p, end)) {
            p += length;
            continue;
        }
        appendUtf8(name, run, p - run);
        name += QChar(char16_t(escapeBase + *p));
        run = ++p;
    }
    appendUtf8(name, run, end - run);
    return name;
}

QByteArray FileNameCodec::encode(QStringView name)
{
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name, i))
            continue;
        bytes += name.sliced(run, i - run).toUtf8();
        bytes += char(name[i].unicode() - escapeBase);
        run = i + 1;
    }
    if (run == 0)
        return name.toUtf8();
    bytes += name.sliced(run).toUtf8();
    return bytes;
}
