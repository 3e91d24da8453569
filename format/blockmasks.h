#pragma once

#include "decodetable.h"

#include <QtGlobal>

// Processors with vector instructions a line scan can count on: SSE2 on x86-64, NEON on arm64.
#if defined(__SSE2__) || (defined(__aarch64__) && defined(__ARM_NEON))
#define PREFPAD_BLOCK_MASKS 1

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <arm_neon.h>
#endif

// Where the bytes a line scan looks for are in a block of 64 bytes, found with the
// processor's vector instructions: bit i stands for the block's byte i.
struct BlockMasks
{
    static constexpr qsizetype size = 64;

    quint64 feeds = 0; // "\n"
    quint64 equals = 0; // "="
    quint64 high = 0; // bytes past ASCII
    quint64 wide = 0; // DecodeTable's wide bytes
    // NUL and "\r", told apart by a look at the bytes: a file holds at most one "\r" a line.
    quint64 rare = 0;

    // Writes the masks of the 64 bytes at block into masks. Inline, and in place, as a
    // load classifies half a million blocks.
    Q_ALWAYS_INLINE static void classify(const char *block, BlockMasks *masks)
    {
#if defined(__SSE2__)
        const auto *in = reinterpret_cast<const __m128i *>(block);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1),
                      c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        const __m128i feed = _mm_set1_epi8('\n'), equals = _mm_set1_epi8('='),
                      nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r');
        const auto rare = [&](__m128i x) {
            return _mm_or_si128(_mm_cmpeq_epi8(x, nul), _mm_cmpeq_epi8(x, cr));
        };
        // Wide when, moved down by the first, a byte is no further from it than the last.
        const __m128i wideFirst = _mm_set1_epi8(char(DecodeTable::wideFirst)),
                      wideSpan = _mm_set1_epi8(DecodeTable::wideLast - DecodeTable::wideFirst);
        const auto wide = [&](__m128i x) {
            const __m128i moved = _mm_sub_epi8(x, wideFirst);
            return _mm_cmpeq_epi8(_mm_min_epu8(moved, wideSpan), moved);
        };
        masks->feeds = bitsOf(_mm_cmpeq_epi8(a, feed), _mm_cmpeq_epi8(b, feed),
                              _mm_cmpeq_epi8(c, feed), _mm_cmpeq_epi8(d, feed));
        masks->equals = bitsOf(_mm_cmpeq_epi8(a, equals), _mm_cmpeq_epi8(b, equals),
                               _mm_cmpeq_epi8(c, equals), _mm_cmpeq_epi8(d, equals));
        masks->high = bitsOf(a, b, c, d);
        masks->wide = bitsOf(wide(a), wide(b), wide(c), wide(d));
        masks->rare = bitsOf(rare(a), rare(b), rare(c), rare(d));
#else
        const auto *in = reinterpret_cast<const uint8_t *>(block);
        const uint8x16_t a = vld1q_u8(in), b = vld1q_u8(in + 16), c = vld1q_u8(in + 32),
                         d = vld1q_u8(in + 48);
        const uint8x16_t feed = vdupq_n_u8('\n'), equals = vdupq_n_u8('='), cr = vdupq_n_u8('\r'),
                         top = vdupq_n_u8(0x80);
        const auto rare = [&](uint8x16_t x) { return vorrq_u8(vceqzq_u8(x), vceqq_u8(x, cr)); };
        const uint8x16_t wideFirst = vdupq_n_u8(DecodeTable::wideFirst),
                         wideLast = vdupq_n_u8(DecodeTable::wideLast);
        const auto wide
            = [&](uint8x16_t x) { return vandq_u8(vcgeq_u8(x, wideFirst), vcleq_u8(x, wideLast)); };
        masks->feeds
            = bitsOf(vceqq_u8(a, feed), vceqq_u8(b, feed), vceqq_u8(c, feed), vceqq_u8(d, feed));
        masks->equals = bitsOf(vceqq_u8(a, equals), vceqq_u8(b, equals), vceqq_u8(c, equals),
                               vceqq_u8(d, equals));
        masks->high
            = bitsOf(vtstq_u8(a, top), vtstq_u8(b, top), vtstq_u8(c, top), vtstq_u8(d, top));
        masks->wide = bitsOf(wide(a), wide(b), wide(c), wide(d));
        masks->rare = bitsOf(rare(a), rare(b), rare(c), rare(d));
#endif
    }

private:
#if defined(__SSE2__)
    // The top bit of each byte of the four, in order.
    static quint64 bitsOf(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        return quint64(unsigned(_mm_movemask_epi8(a)))
            | quint64(unsigned(_mm_movemask_epi8(b))) << 16
            | quint64(unsigned(_mm_movemask_epi8(c))) << 32
            | quint64(unsigned(_mm_movemask_epi8(d))) << 48;
    }
#else
    // Each byte of the four is all ones or none. NEON has no instruction that takes a bit
    // from each byte: each byte keeps its own bit of a weight, and pairwise sums fold
    // sixteen of them into two bytes.
    static quint64 bitsOf(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
    {
        const uint8x16_t weights = { 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128 };
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
        const uint8x16_t abcd = vpaddq_u8(ab, cd);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
    }
#endif
};

#endif
