// FindPattern: the byte loop, and the choice of the fastest variant the
// processor runs.
#include "find_pattern.h"

#include <atomic>

#include "cpu_features.h"

namespace streamanalyze {

FindPatternPath FindPatternPathFor(const platform::CpuFeatures& cpu) noexcept {
#if FS_HAVE_X86_KERNELS
    // Widest first: a processor can have several of these flags set, and the first one found
    // decides.
    if (cpu.avx512bw) return FindPatternPath::kAvx512;
    if (cpu.avx2) return FindPatternPath::kAvx2;
    if (cpu.sse2) return FindPatternPath::kSse2;
#else
    static_cast<void>(cpu);
#endif
    return FindPatternPath::kPlain;
}

std::int32_t FindPatternPlain(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                              const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    // Past this test both lengths are positive, so the subtraction below cannot overflow and
    // lastStart is at least 0.
    if (_iPatternLen <= 0 || _iDataLen < _iPatternLen) return -1;
    const std::int32_t lastStart = _iDataLen - _iPatternLen;
    // With 10 data bytes and a 3-byte pattern, lastStart is 7 and the final comparison reads bytes
    // 7 to 9.
    for (std::int32_t i = 0; i <= lastStart; ++i) {
        std::int32_t k = 0;
        while (k < _iPatternLen && _pucData[i + k] == _pucPattern[k]) ++k;
        // k gets this far only without a mismatch.
        if (k == _iPatternLen) return i;
    }
    return -1;
}

FindPatternPath SelectedFindPatternPath() noexcept {
    // Decided by the first call of the process; racing first calls decide
    // alike. 0 means not decided yet.
    static constinit std::atomic<int> decided{0};
    // Relaxed order is enough: the int is the whole result, and no other data is published with
    // it.
    int path = decided.load(std::memory_order_relaxed);
    if (path == 0) {
        // Stored one above the enum value, so kPlain (0) becomes 1 and stays distinct from
        // undecided.
        path = static_cast<int>(FindPatternPathFor(platform::DetectedCpuFeatures())) + 1;
        decided.store(path, std::memory_order_relaxed);
    }
    return static_cast<FindPatternPath>(path - 1);
}

std::int32_t FindPattern(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                         const std::uint8_t* _pucPattern, std::int32_t _iPatternLen) {
    switch (SelectedFindPatternPath()) {
#if FS_HAVE_X86_KERNELS
        case FindPatternPath::kAvx512:
            return FindPatternAvx512(_pucData, _iDataLen, _pucPattern, _iPatternLen);
        case FindPatternPath::kAvx2:
            return FindPatternAvx2(_pucData, _iDataLen, _pucPattern, _iPatternLen);
        case FindPatternPath::kSse2:
            return FindPatternSse2(_pucData, _iDataLen, _pucPattern, _iPatternLen);
#endif
        // Takes kPlain, the only path chosen in a build without the x86 kernels.
        default:
            return FindPatternPlain(_pucData, _iDataLen, _pucPattern, _iPatternLen);
    }
}

}  // namespace streamanalyze
