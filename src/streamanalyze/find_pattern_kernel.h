// The vector search loop, written once over a small vector-traits type, and
// its scalar helpers. Each kernel file instantiates the loop with its own
// traits.
//
// Every kernel file is compiled with its own instruction-set options. A
// function shared between such files would be emitted in each and merged by
// the linker into one copy, possibly a copy built for the widest instruction
// set, which would then also run on the paths meant for older processors. So
// everything here has internal linkage, one private copy per kernel file, and
// the kernels use no other inline function of a shared header.
#pragma once

#include <cstdint>

#include "find_pattern.h"

namespace streamanalyze {
namespace {

// Bit positions by de Bruijn product, for LowestSetBit.
constexpr std::uint8_t kLowestBitPosition[32] = {0,  1,  28, 2,  29, 14, 24, 3,  30, 22, 20,
                                                 15, 25, 17, 4,  8,  31, 27, 13, 23, 21, 19,
                                                 16, 7,  26, 12, 18, 6,  11, 5,  10, 9};

// Index of the lowest set bit of a nonzero mask.
inline std::int32_t LowestSetBit(std::uint32_t mask) {
    return kLowestBitPosition[((mask & (0u - mask)) * 0x077CB531u) >> 27];
}

// Whether the pattern stands at candidate, whose first and last bytes are
// already known to match. Reads candidate[1..patternLen-2] only.
inline bool InnerBytesMatch(const std::uint8_t* candidate, const std::uint8_t* pattern,
                            std::int32_t patternLen) {
    for (std::int32_t k = 1; k < patternLen - 1; ++k) {
        if (candidate[k] != pattern[k]) return false;
    }
    return true;
}

// The search of FindPattern's contract with V, a vector-traits type:
//   V::kWidth                          bytes per vector (16 or 32, at most 32)
//   V::Vector                          the vector type
//   V::Broadcast(byte)                 every lane set to byte
//   V::Candidates(at, lastByte, f, l)  lanes k where at[k] equals f's byte and
//                                      at[k + lastByte] l's: reads
//                                      at[0 .. lastByte + kWidth - 1]
//   V::Or(a, b)                        lanewise or
//   V::Mask(v)                         one bit per lane, lane 0 the lowest
// The pattern's first and last bytes are compared at kWidth offsets at a time
// and only the offsets where both match are verified; the last offsets, too
// few for a full vector, go to the byte loop. Every load lies inside the data.
template <typename V>
std::int32_t FindPatternVector(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                               const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    constexpr std::int32_t kWidth = V::kWidth;
    constexpr std::int32_t kChunk = 4 * kWidth;
    if (_iPatternLen <= 0 || _iDataLen < _iPatternLen) return -1;
    const std::int32_t lastByte = _iPatternLen - 1;
    // The last offsets whose vectors (one, or a chunk of four) end at the end
    // of the data at the latest; no load ever reaches past it.
    const std::int32_t lastVector = _iDataLen - lastByte - kWidth;
    const std::int32_t lastChunk = lastVector - (kChunk - kWidth);
    const typename V::Vector first = V::Broadcast(_pucPattern[0]);
    const typename V::Vector last = V::Broadcast(_pucPattern[lastByte]);
    std::int32_t i = 0;
    for (;;) {
        // Four vectors at a time while none of them holds a candidate.
        while (i <= lastChunk) {
            const typename V::Vector any =
                V::Or(V::Or(V::Candidates(_pucData + i, lastByte, first, last),
                            V::Candidates(_pucData + i + kWidth, lastByte, first, last)),
                      V::Or(V::Candidates(_pucData + i + 2 * kWidth, lastByte, first, last),
                            V::Candidates(_pucData + i + 3 * kWidth, lastByte, first, last)));
            if (V::Mask(any) != 0) break;
            i += kChunk;
        }
        // Then vector by vector, verifying candidates: that chunk, or the
        // vectors after the last whole chunk.
        const std::int32_t stop = i <= lastChunk ? i + kChunk : lastVector + kWidth;
        for (; i < stop && i <= lastVector; i += kWidth) {
            std::uint32_t candidates = V::Mask(V::Candidates(_pucData + i, lastByte, first, last));
            while (candidates != 0) {
                const std::int32_t at = i + LowestSetBit(candidates);
                if (InnerBytesMatch(_pucData + at, _pucPattern, _iPatternLen)) return at;
                candidates &= candidates - 1;
            }
        }
        if (i > lastVector) break;
    }
    // Fewer than kWidth offsets are left.
    const std::int32_t tail =
        FindPatternPlain(_pucData + i, _iDataLen - i, _pucPattern, _iPatternLen);
    return tail < 0 ? -1 : i + tail;
}

}  // namespace
}  // namespace streamanalyze
