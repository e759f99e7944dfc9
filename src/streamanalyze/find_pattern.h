// The byte-string search: FindPattern, the plain byte loop, which is the
// reference and the fallback, and the vector searches that FindPattern
// chooses between at run time. Every variant has FindPattern's contract and
// gives the same offset on every input.
#pragma once

#include <cstdint>

namespace platform {
struct CpuFeatures;
}

namespace streamanalyze {

// Offset of the first occurrence of the pattern in the data, or -1. A data
// length below the pattern length (negative among them) finds nothing, and
// so does an empty pattern. Reads only data[0.._iDataLen-1]. Runs the fastest
// variant below that the processor has; all give the same offset.
std::int32_t FindPattern(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                         const std::uint8_t* _pucPattern, std::int32_t _iPatternLen);

// Compares the pattern at every offset in turn.
std::int32_t FindPatternPlain(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                              const std::uint8_t* _pucPattern, std::int32_t _iPatternLen);

#if FS_HAVE_X86_KERNELS
// Compare the pattern's first and last bytes with 16 (SSE2) or 32 (AVX2)
// offsets at a time and verify only the offsets where both match; the last
// offsets, too few for a full vector, go to the byte loop. Every load lies
// inside the data. Call them only on a processor that has the instructions
// (platform::DetectedCpuFeatures).
std::int32_t FindPatternSse2(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                             const std::uint8_t* _pucPattern, std::int32_t _iPatternLen);
std::int32_t FindPatternAvx2(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                             const std::uint8_t* _pucPattern, std::int32_t _iPatternLen);
// The same with AVX-512 (F and BW), 64 offsets per vector; the last offsets
// are compared through masked loads, which read only the data's bytes.
std::int32_t FindPatternAvx512(const std::uint8_t* _pucData, std::int32_t _iDataLen,
                               const std::uint8_t* _pucPattern, std::int32_t _iPatternLen);
#endif

enum class FindPatternPath { kPlain, kSse2, kAvx2, kAvx512 };

// The widest variant a processor with these features runs.
FindPatternPath FindPatternPathFor(const platform::CpuFeatures& cpu) noexcept;

// The variant FindPattern runs in this process.
FindPatternPath SelectedFindPatternPath() noexcept;

}  // namespace streamanalyze
