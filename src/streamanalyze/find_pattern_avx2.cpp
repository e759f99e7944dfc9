// FindPattern with AVX2, 32 offsets per vector. Built with -mavx2; runs only
// where the processor has AVX2 and the OS saves its registers.
#include <immintrin.h>

#include "find_pattern.h"
#include "find_pattern_kernel.h"

namespace streamanalyze {
namespace {

struct Avx2 {
    static constexpr std::int32_t kWidth = 32;
    using Vector = __m256i;

    static Vector Broadcast(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    // The intrinsic's pointer type stands for an unaligned, may-alias load.
    static Vector Load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Vector Candidates(const std::uint8_t* at, std::int32_t lastByte, Vector first,
                             Vector last) {
        return _mm256_and_si256(_mm256_cmpeq_epi8(first, Load(at)),
                                _mm256_cmpeq_epi8(last, Load(at + lastByte)));
    }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static std::uint32_t Mask(Vector v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
};

}  // namespace

std::int32_t FindPatternAvx2(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                             const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    return FindPatternVector<Avx2>(_pucData, _iDataLen, _pucPattern, _iPatternLen);
}

}  // namespace streamanalyze
