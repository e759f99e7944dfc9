// FindPattern with SSE2, 16 offsets per vector. Built with -msse2; runs only
// where the processor has SSE2.
#include <emmintrin.h>

#include "find_pattern.h"
#include "find_pattern_kernel.h"

namespace streamanalyze {
namespace {

constexpr std::int32_t kWidth = 16;
constexpr std::int32_t kChunk = 4 * kWidth;

// The intrinsic's pointer type stands for an unaligned, may-alias load.
__m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes k where data[at+k] is the first and data[at+k+lastByte] the last
// byte of the pattern: reads data[at .. at+lastByte+15].
__m128i Candidates(const std::uint8_t* at, std::int32_t lastByte, __m128i first, __m128i last) {
    return _mm_and_si128(_mm_cmpeq_epi8(first, Load(at)),
                         _mm_cmpeq_epi8(last, Load(at + lastByte)));
}

}  // namespace

std::int32_t FindPatternSse2(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                             const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    if (_iPatternLen <= 0 || _iDataLen < _iPatternLen) return -1;
    const std::int32_t lastByte = _iPatternLen - 1;
    // The last offsets whose vectors (one, or a chunk of four) end at the end
    // of the data at the latest; no load ever reaches past it.
    const std::int32_t lastVector = _iDataLen - lastByte - kWidth;
    const std::int32_t lastChunk = lastVector - (kChunk - kWidth);
    const __m128i first = _mm_set1_epi8(static_cast<char>(_pucPattern[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(_pucPattern[lastByte]));
    std::int32_t i = 0;
    for (;;) {
        // Four vectors at a time while none of them holds a candidate.
        while (i <= lastChunk) {
            const __m128i any = _mm_or_si128(
                _mm_or_si128(Candidates(_pucData + i, lastByte, first, last),
                             Candidates(_pucData + i + kWidth, lastByte, first, last)),
                _mm_or_si128(Candidates(_pucData + i + 2 * kWidth, lastByte, first, last),
                             Candidates(_pucData + i + 3 * kWidth, lastByte, first, last)));
            if (_mm_movemask_epi8(any) != 0) break;
            i += kChunk;
        }
        // Then vector by vector, verifying candidates: that chunk, or the
        // vectors after the last whole chunk.
        const std::int32_t stop = i <= lastChunk ? i + kChunk : lastVector + kWidth;
        for (; i < stop && i <= lastVector; i += kWidth) {
            auto candidates = static_cast<std::uint32_t>(
                _mm_movemask_epi8(Candidates(_pucData + i, lastByte, first, last)));
            while (candidates != 0) {
                const std::int32_t at = i + LowestSetBit(candidates);
                if (InnerBytesMatch(_pucData + at, _pucPattern, _iPatternLen)) return at;
                candidates &= candidates - 1;
            }
        }
        if (i > lastVector) break;
    }
    // Fewer than 16 offsets are left.
    const std::int32_t tail =
        FindPatternPlain(_pucData + i, _iDataLen - i, _pucPattern, _iPatternLen);
    return tail < 0 ? -1 : i + tail;
}

}  // namespace streamanalyze
