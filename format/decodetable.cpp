/*
 * Asks a codec what it makes of every byte and of every pair that starts with a lead byte, keeps
 * the answers in tables, and decodes through them. The single bytes come first, as they show which
 * bytes are leads; the pairs follow, and the bitmap and flags are derived from both. decode()
 * takes a whole text and leaves a lead byte cut off at its end to the codec. The span methods read
 * such a byte as a replacement character and assert lowBytesCut.
 */
#include "decodetable.h"

#include "codeccache.h"

#include <QTextCodec>

#include <cstring>

namespace {

// Every byte alone, each followed by a line feed, which no lead byte takes as its trail.
QByteArray singleProbe()
{
    QByteArray probe;
    for (int b = 0; b < 256; ++b)
        probe.append(char(b)).append('\n');
    return probe;
}

// Three bytes a pair, lead, trail and line feed, in the order readPairs() walks them; the two
// loops must stay alike.
QByteArray pairProbe(const char16_t *singles, char16_t leadByte)
{
    QByteArray probe;
    for (int lead = 0; lead < 256; ++lead) {
        if (singles[lead] != leadByte)
            continue;
        for (int trail = 0; trail < 256; ++trail)
            probe.append(char(lead)).append(char(trail)).append('\n');
    }
    return probe;
}

} // namespace

const DecodeTable *DecodeTable::forCodec(QTextCodec *codec)
{
    // Built on the first load and kept.
    return keptForCodec<DecodeTable>(codec);
}

// The && chain relies on its order: readSingles() fills singles before pairProbe() looks there for
// lead bytes. When a step fails, usable stays false and keptForCodec() drops the table.
DecodeTable::DecodeTable(QTextCodec *codec)
    : codec(codec)
    , pairs(0x10000, trailReadAgain)
{
    // Two calls to the codec, on every byte and on every lead byte with every trail.
    usable = codec->toUnicode(QByteArray("\n")) == u"\n"
        && readSingles(codec->toUnicode(singleProbe()))
        && readPairs(codec->toUnicode(pairProbe(singles, leadByte)));
    // One bit a pair, 64 to a word: pair 0xB0A1 is bit 33 of word 706. Pairs whose first byte is
    // no lead still hold the mark, so their bits stay clear.
    for (int pair = 0; pair < 0x10000; ++pair) {
        if (pairs[size_t(pair)] != trailReadAgain && pairs[size_t(pair)] != replacement)
            cleanPairs[pair >> 6] |= quint64(1) << (pair & 63);
    }
    wideClean = usable;
    for (int lead = wideFirst; lead <= wideLast && wideClean; ++lead) {
        for (int trail = wideFirst; trail <= wideLast && wideClean; ++trail) {
            const int pair = lead << 8 | trail;
            wideClean = cleanPairs[pair >> 6] >> (pair & 63) & 1;
        }
    }
    // Leads from 0x80 up are enough to check, as asciiIsItself already rules out a lead below
    // that.
    lowBytesCut = usable && asciiIsItself;
    for (int low = 0; low < 0x40 && lowBytesCut; ++low) {
        for (int lead = 0x80; lead < 0x100 && lowBytesCut; ++lead)
            lowBytesCut = pairs[size_t(lead << 8 | low)] == trailReadAgain;
    }
}

bool DecodeTable::readSingles(const QString &decoded)
{
    // A byte is one character then the line feed; a lead byte before a line feed is replaced.
    if (decoded.size() != 2 * 256)
        return false;
    // Byte b's character stands at 2 * b, its line feed right after. A codec that gives U+FFFF is
    // refused, since that value is the mark.
    for (int b = 0; b < 256; ++b) {
        const char16_t c = decoded[2 * b].unicode();
        if (decoded[2 * b + 1] != u'\n' || c == leadByte)
            return false;
        singles[b] = c == replacement ? leadByte : c;
    }
    asciiIsItself = true;
    for (char16_t b = 0; b < 0x80; ++b)
        asciiIsItself = asciiIsItself && singles[b] == b;
    return true;
}

bool DecodeTable::readPairs(const QString &decoded)
{
    qsizetype at = 0;
    for (int lead = 0; lead < 256; ++lead) {
        if (singles[lead] != leadByte)
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            if (at + 2 > decoded.size())
                return false;
            // A lead before "\n" gives U+FFFD, "\n", "\n", which starts just like a pair that
            // makes one character; hence the test on trail below.
            const char16_t c = decoded[at].unicode();
            // A pair is one character, or the lead's replacement and then the trail as it reads
            // alone.
            if (trail != '\n' && decoded[at + 1] == u'\n' && c != leadByte && c != u'\n') {
                // This may be U+FFFD, when the codec replaces both bytes by one character; the
                // constructor then leaves the pair's clean bit clear.
                pairs[size_t(lead << 8 | trail)] = c;
                at += 2;
                continue;
            }
            if (c != replacement)
                return false;
            // A trail that is itself a lead stands before the line feed here, so it is replaced
            // too. Nothing is stored, as pairs starts out filled with the mark.
            const char16_t alone = singles[trail] == leadByte ? replacement : singles[trail];
            if (at + 3 > decoded.size() || decoded[at + 1] != alone || decoded[at + 2] != u'\n')
                return false;
            at += 3;
        }
    }
    return at == decoded.size();
}

QString DecodeTable::decode(QByteArrayView bytes, qsizetype *replacements) const
{
    // No byte gives more than one UTF-16 unit.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    const auto *in = reinterpret_cast<const quint8 *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time, the bulk of most files.
        for (quint64 word; asciiIsItself && size - i >= 8; i += 8, out += 8) {
            std::memcpy(&word, in + i, 8);
            // The mask tests the top bit of all eight bytes at once, whatever the byte order. The
            // break leaves only this inner loop; the step below then takes one character.
            if (word & 0x8080808080808080u)
                break;
            for (int k = 0; k < 8; ++k)
                out[k] = in[i + k];
        }
        if (i == size)
            break;
        const quint8 b = in[i];
        char16_t c = singles[b];
        if (c != leadByte) {
            ++i;
        } else if (i + 1 == size) {
            break; // the codec decides what a lead byte at the very end becomes
        } else {
            c = pairs[size_t(b << 8 | in[i + 1])];
            if (c == trailReadAgain) {
                // Only the lead is consumed, so the next round reads the trail afresh: a lead
                // before "\n" gives U+FFFD and keeps the line feed.
                c = replacement;
                ++i;
            } else {
                i += 2;
            }
        }
        count += c == replacement;
        *out++ = c;
    }
    // Only a lead as the very last byte gets here, so one byte is left.
    if (i < size) {
        const QString last = codec->toUnicode(bytes.sliced(i).toByteArray());
        count += last.count(QChar(replacement));
        for (const QChar c : last)
            *out++ = c.unicode();
    }
    // Pairs leave room over: two ASCII bytes and one pair are four bytes but three units.
    text.resize(out - begin);
    *replacements = count;
    return text;
}

// Stops at the end of the span or at limit, whichever comes first, and always between characters,
// so *used is a place to go on from. With "A" and a pair, a limit of 1 writes "A" and sets *used
// to 1.
qsizetype DecodeTable::decodeSpan(QByteArrayView span, char16_t *out, qsizetype limit,
                                  qsizetype *used) const
{
    Q_ASSERT(lowBytesCut);
    const auto *const begin = reinterpret_cast<const quint8 *>(span.data());
    const quint8 *const end = begin + span.size();
    const quint8 *in = begin;
    qsizetype n = 0;
    while (in < end && n < limit) {
        for (quint64 word; end - in >= 8 && limit - n >= 8; in += 8, n += 8) {
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080u)
                break;
            for (int k = 0; k < 8; ++k)
                out[n + k] = in[k];
        }
        if (in == end || n == limit)
            break;
        int length = 1;
        out[n++] = unitAt(in, end, &length);
        in += length;
    }
    if (used)
        *used = in - begin;
    return n;
}

QString DecodeTable::decodedSpan(QByteArrayView span, qsizetype limit) const
{
    // No byte gives more than one UTF-16 unit.
    QString text(qMin(span.size(), limit), Qt::Uninitialized);
    text.resize(decodeSpan(span, reinterpret_cast<char16_t *>(text.data()), text.size()));
    return text;
}

qsizetype DecodeTable::replacementsIn(QByteArrayView span) const
{
    Q_ASSERT(lowBytesCut);
    const auto *in = reinterpret_cast<const quint8 *>(span.data());
    const quint8 *const end = in + span.size();
    qsizetype count = 0;
    while (in < end) {
        // ASCII blocks can be skipped uncounted: lowBytesCut implies that ASCII reads as itself.
        for (quint64 word; end - in >= 8; in += 8) {
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080u)
                break;
        }
        if (in == end)
            break;
        int length = 1;
        count += unitAt(in, end, &length) == replacement;
        in += length;
    }
    return count;
}

// Gives up at the first replacement; an empty span is clean.
bool DecodeTable::isClean(QByteArrayView span) const
{
    Q_ASSERT(lowBytesCut);
    const auto *in = reinterpret_cast<const quint8 *>(span.data());
    const quint8 *const end = in + span.size();
    for (;;) {
        for (quint64 word; end - in >= 8; in += 8) {
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080u)
                break;
        }
        while (in < end && *in < 0x80)
            ++in;
        if (in == end)
            return true;
        // A run of characters past ASCII, each a byte or a lead and its trail.
        do {
            const char16_t single = singles[*in];
            if (single != leadByte) {
                if (single == replacement)
                    return false;
                ++in;
                // In a do-while this goes to the condition, so the end and the top bit are checked
                // before the next byte is read.
                continue;
            }
            if (end - in < 2)
                return false;
            // The bit is clear both for a trail read again and for a pair that is itself replaced,
            // so one test covers both.
            const unsigned pair = unsigned(*in) << 8 | in[1];
            if (!(cleanPairs[pair >> 6] >> (pair & 63) & 1))
                return false;
            in += 2;
        } while (in < end && *in >= 0x80);
    }
}
