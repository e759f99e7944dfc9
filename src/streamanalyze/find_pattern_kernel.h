// Scalar helpers of the vector search kernels.
//
// Every kernel file is compiled with its own instruction-set options. A
// function shared between such files would be emitted in each and merged by
// the linker into one copy, possibly a copy built for the widest instruction
// set, which would then also run on the paths meant for older processors. So
// everything here has internal linkage, one private copy per kernel file, and
// the kernels use no other inline function of a shared header.
#pragma once

#include <cstdint>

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

}  // namespace
}  // namespace streamanalyze
