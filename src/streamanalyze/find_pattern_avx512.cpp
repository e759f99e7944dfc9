// FindPattern with AVX-512 (Foundation and Byte/Word), 64 offsets per
// vector. Built with -mavx512f -mavx512bw; runs only where the processor has
// both and the OS saves the 512-bit and mask registers.
//
// The search starts with the offsets up to the data's first 64-byte
// boundary, so that the first of each vector's two loads stays within one
// cache line. Runs of four vectors are tested for a candidate with byte
// differences folded by an unsigned minimum, fewer instructions per byte
// than comparisons into mask registers, which the vectors that hold a
// candidate then use. The head and the last offsets, too few for a full
// vector, are searched with masked loads: a masked-out byte is neither read
// nor able to fault, so no load reaches past the data and no byte loop is
// needed.
#include <immintrin.h>

#include <cstdint>

#include "find_pattern.h"
#include "find_pattern_kernel.h"

namespace streamanalyze {
namespace {

constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kChunk = 4 * kWidth;

// Index of the lowest set bit of a nonzero 64-bit mask, in 32-bit halves so
// that the i386 build needs no 64-bit bit scan.
std::int32_t LowestSetBit64(std::uint64_t mask) {
    const auto low = static_cast<std::uint32_t>(mask);
    return low != 0 ? LowestSetBit(low) : 32 + LowestSetBit(static_cast<std::uint32_t>(mask >> 32));
}

// Lanes 0 .. count - 1, for a count of 1 to 63.
__mmask64 LowLanes(std::int32_t count) { return (std::uint64_t{1} << count) - 1; }

// Lanes k where at[k] equals first's byte and at[k + lastByte] last's: reads
// at[0 .. lastByte + 63].
__mmask64 Candidates(const std::uint8_t* at, std::int32_t lastByte, __m512i first, __m512i last) {
    const __mmask64 firstMatch = _mm512_cmpeq_epi8_mask(first, _mm512_loadu_si512(at));
    return _mm512_mask_cmpeq_epi8_mask(firstMatch, last, _mm512_loadu_si512(at + lastByte));
}

// Zero in the lanes where Candidates has a bit, nonzero in the others;
// reads what Candidates reads.
__m512i Differences(const std::uint8_t* at, std::int32_t lastByte, __m512i first, __m512i last) {
    // 0xF6: a | (b ^ c).
    return _mm512_ternarylogic_epi64(_mm512_xor_si512(first, _mm512_loadu_si512(at)), last,
                                     _mm512_loadu_si512(at + lastByte), 0xF6);
}

// The same for the lanes in `lanes` only: reads at[k] and at[k + lastByte]
// for those lanes k alone.
__mmask64 CandidatesIn(__mmask64 lanes, const std::uint8_t* at, std::int32_t lastByte,
                       __m512i first, __m512i last) {
    const __mmask64 firstMatch =
        _mm512_mask_cmpeq_epi8_mask(lanes, first, _mm512_maskz_loadu_epi8(lanes, at));
    return _mm512_mask_cmpeq_epi8_mask(firstMatch, last,
                                       _mm512_maskz_loadu_epi8(lanes, at + lastByte));
}

// The first of the candidate offsets base + k (k a set bit) where the whole
// pattern stands, or -1.
std::int32_t FirstVerified(std::uint64_t candidates, const std::uint8_t* _pucData,
                           std::int32_t base, const std::uint8_t* _pucPattern,
                           std::int32_t _iPatternLen) {
    while (candidates != 0) {
        const std::int32_t at = base + LowestSetBit64(candidates);
        if (InnerBytesMatch(_pucData + at, _pucPattern, _iPatternLen)) return at;
        candidates &= candidates - 1;
    }
    return -1;
}

}  // namespace

std::int32_t FindPatternAvx512(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                               const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    if (_iPatternLen <= 0 || _iDataLen < _iPatternLen) return -1;
    const std::int32_t lastByte = _iPatternLen - 1;
    const std::int32_t lastStart = _iDataLen - _iPatternLen;
    // The last offsets whose vectors (one, or a chunk of four) end at the end
    // of the data at the latest.
    const std::int32_t lastVector = lastStart - (kWidth - 1);
    const std::int32_t lastChunk = lastVector - (kChunk - kWidth);
    const __m512i first = _mm512_set1_epi8(static_cast<char>(_pucPattern[0]));
    const __m512i last = _mm512_set1_epi8(static_cast<char>(_pucPattern[lastByte]));
    std::int32_t i = 0;
    // The offsets up to the first 64-byte boundary of the data, so that every
    // vector after them lies in one cache line: they read data[0 .. head +
    // lastByte - 1], inside the data as head - 1 is at most lastStart.
    const auto misalignment =
        static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(_pucData) % kWidth);
    if (misalignment != 0) {
        const std::int32_t head =
            kWidth - misalignment <= lastStart ? kWidth - misalignment : lastStart + 1;
        const std::int32_t found =
            FirstVerified(CandidatesIn(LowLanes(head), _pucData, lastByte, first, last), _pucData,
                          0, _pucPattern, _iPatternLen);
        if (found >= 0) return found;
        i = head;
    }
    for (;;) {
        // Four vectors at a time while none of them holds a candidate.
        while (i <= lastChunk) {
            const __m512i least = _mm512_min_epu8(
                _mm512_min_epu8(Differences(_pucData + i, lastByte, first, last),
                                Differences(_pucData + i + kWidth, lastByte, first, last)),
                _mm512_min_epu8(Differences(_pucData + i + 2 * kWidth, lastByte, first, last),
                                Differences(_pucData + i + 3 * kWidth, lastByte, first, last)));
            const __mmask64 any = _mm512_testn_epi8_mask(least, least);
            if (_kortestz_mask64_u8(any, any) == 0) break;
            i += kChunk;
        }
        // Then vector by vector, verifying candidates: that chunk, or the
        // vectors after the last whole chunk.
        const std::int32_t stop = i <= lastChunk ? i + kChunk : lastVector + kWidth;
        for (; i < stop && i <= lastVector; i += kWidth) {
            const std::int32_t found =
                FirstVerified(Candidates(_pucData + i, lastByte, first, last), _pucData, i,
                              _pucPattern, _iPatternLen);
            if (found >= 0) return found;
        }
        if (i > lastVector) break;
    }
    // Fewer than 64 offsets are left, i .. lastStart (none when i is past
    // it): their lanes read data[i .. lastStart + lastByte], the data's end.
    if (i > lastStart) return -1;
    return FirstVerified(
        CandidatesIn(LowLanes(lastStart - i + 1), _pucData + i, lastByte, first, last), _pucData, i,
        _pucPattern, _iPatternLen);
}

}  // namespace streamanalyze
