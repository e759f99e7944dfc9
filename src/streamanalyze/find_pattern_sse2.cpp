// FindPattern with SSE2, 16 offsets per vector. Built with -msse2; runs only
// where the processor has SSE2.
#include <emmintrin.h>

#include "find_pattern.h"
#include "find_pattern_kernel.h"

namespace streamanalyze {
namespace {

struct Sse2 {
    static constexpr std::int32_t kWidth = 16;
    using Vector = __m128i;

    static Vector Broadcast(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    // The intrinsic's pointer type stands for an unaligned, may-alias load.
    static Vector Load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static Vector Candidates(const std::uint8_t* at, std::int32_t lastByte, Vector first,
                             Vector last) {
        return _mm_and_si128(_mm_cmpeq_epi8(first, Load(at)),
                             _mm_cmpeq_epi8(last, Load(at + lastByte)));
    }
    static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static std::uint32_t Mask(Vector v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

}  // namespace

std::int32_t FindPatternSse2(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                             const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    return FindPatternVector<Sse2>(_pucData, _iDataLen, _pucPattern, _iPatternLen);
}

}  // namespace streamanalyze
