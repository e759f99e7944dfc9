// The processor's instruction-set extensions, as far as the library's fast
// paths care, and whether the operating system saves the registers they use.
#pragma once

#include <cstdint>

namespace platform {

struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;  // AVX2 instructions, and the OS saves the 256-bit registers
    // AVX-512 Foundation and Byte/Word instructions, and the OS saves the
    // 512-bit registers and the mask registers
    bool avx512bw = false;
    bool aes = false;  // AES instructions (with SSE2)
};

// What the processor reports, as far as CpuFeatures depends on it: CPUID
// leaf 1's ECX and EDX, leaf 7 (subleaf 0)'s EBX, and XCR0's low half, each 0
// where the processor has no such leaf or the OS does not manage XCR0.
struct CpuidRegisters {
    std::uint32_t leaf1Ecx = 0;
    std::uint32_t leaf1Edx = 0;
    std::uint32_t leaf7Ebx = 0;
    std::uint32_t xcr0 = 0;
};

// The features those registers announce: an extension counts only where the
// OS also saves the registers it uses (XCR0 bits 1-2 for AVX2, bits 1-2 and
// 5-7 for AVX-512).
CpuFeatures FeaturesFromRegisters(const CpuidRegisters& registers) noexcept;

// Asks the processor (CPUID, XGETBV) every time. All false on targets other
// than x86.
CpuFeatures QueryCpuFeatures() noexcept;

// The answer of QueryCpuFeatures, asked once per process and kept. Racing
// first calls ask the same question and store the same answer into an atomic
// word, so any thread may call it at any time.
CpuFeatures DetectedCpuFeatures() noexcept;

}  // namespace platform
