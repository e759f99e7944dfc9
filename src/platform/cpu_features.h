// The processor's instruction-set extensions, as far as the library's fast
// paths care, and whether the operating system saves the registers they use.
#pragma once

namespace platform {

struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;  // AVX2 instructions, and the OS saves the 256-bit registers
    // AVX-512 Foundation and Byte/Word instructions, and the OS saves the
    // 512-bit registers and the mask registers
    bool avx512bw = false;
    bool aes = false;  // AES instructions (with SSE2)
};

// Asks the processor (CPUID, XGETBV) every time. All false on targets other
// than x86.
CpuFeatures QueryCpuFeatures() noexcept;

// The answer of QueryCpuFeatures, asked once per process and kept. Racing
// first calls ask the same question and store the same answer into an atomic
// word, so any thread may call it at any time.
CpuFeatures DetectedCpuFeatures() noexcept;

}  // namespace platform
