#include "cpu_features.h"

#include <atomic>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define FS_CPU_X86 1
#else
#define FS_CPU_X86 0
#endif

namespace platform {
namespace {

// CPUID leaf 1: EDX bit 26 SSE2; ECX bit 25 AES, bit 27 OSXSAVE, bit 28 AVX.
// Leaf 7 subleaf 0: EBX bit 5 AVX2, bit 16 AVX512F, bit 30 AVX512BW.
constexpr unsigned kLeaf1EdxSse2 = 1u << 26;
constexpr unsigned kLeaf1EcxAes = 1u << 25;
constexpr unsigned kLeaf1EcxOsxsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EbxAvx512f = 1u << 16;
constexpr unsigned kLeaf7EbxAvx512bw = 1u << 30;
// XCR0 bits 1 and 2: the OS saves the XMM and the upper YMM halves. Bits 5
// to 7 besides: the mask registers, the upper ZMM halves of registers 0-15
// and registers 16-31. An OS may enable AVX but not AVX-512 state.
constexpr std::uint32_t kXcr0SseAndAvxState = 0x6;
constexpr std::uint32_t kXcr0Avx512State = 0xE6;

#if FS_CPU_X86
// XGETBV is only valid once OSXSAVE said so. Encoded as bytes so that no
// particular assembler version or -mxsave is needed.
std::uint32_t ReadXcr0() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    static_cast<void>(high);
    return low;
}
#endif

// Packed form for the atomic cache; bit 0 marks the word as filled in.
constexpr std::uint32_t kKnown = 1u << 0;
constexpr std::uint32_t kSse2 = 1u << 1;
constexpr std::uint32_t kAvx2 = 1u << 2;
constexpr std::uint32_t kAes = 1u << 3;
constexpr std::uint32_t kAvx512bw = 1u << 4;

std::uint32_t Pack(const CpuFeatures& features) {
    return kKnown | (features.sse2 ? kSse2 : 0u) | (features.avx2 ? kAvx2 : 0u) |
           (features.aes ? kAes : 0u) | (features.avx512bw ? kAvx512bw : 0u);
}

CpuFeatures Unpack(std::uint32_t word) {
    CpuFeatures features;
    features.sse2 = (word & kSse2) != 0;
    features.avx2 = (word & kAvx2) != 0;
    features.aes = (word & kAes) != 0;
    features.avx512bw = (word & kAvx512bw) != 0;
    return features;
}

}  // namespace

CpuFeatures FeaturesFromRegisters(const CpuidRegisters& registers) noexcept {
    CpuFeatures features;
    features.sse2 = (registers.leaf1Edx & kLeaf1EdxSse2) != 0;
    features.aes = features.sse2 && (registers.leaf1Ecx & kLeaf1EcxAes) != 0;
    // XCR0 means something only once OSXSAVE says the OS manages it.
    const bool xcr0Valid = (registers.leaf1Ecx & kLeaf1EcxOsxsave) != 0;
    const bool avxState = xcr0Valid && (registers.leaf1Ecx & kLeaf1EcxAvx) != 0 &&
                          (registers.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    if (!avxState) return features;
    features.avx2 = (registers.leaf7Ebx & kLeaf7EbxAvx2) != 0;
    features.avx512bw = (registers.xcr0 & kXcr0Avx512State) == kXcr0Avx512State &&
                        (registers.leaf7Ebx & kLeaf7EbxAvx512f) != 0 &&
                        (registers.leaf7Ebx & kLeaf7EbxAvx512bw) != 0;
    return features;
}

CpuFeatures QueryCpuFeatures() noexcept {
    CpuidRegisters registers;
#if FS_CPU_X86
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // Also false on an i386 without CPUID.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return CpuFeatures{};
    registers.leaf1Ecx = ecx;
    registers.leaf1Edx = edx;
    if ((ecx & kLeaf1EcxOsxsave) != 0) registers.xcr0 = ReadXcr0();
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.leaf7Ebx = ebx;
    }
#endif
    return FeaturesFromRegisters(registers);
}

CpuFeatures DetectedCpuFeatures() noexcept {
    // Constant-initialised: no guard, no lock, nothing written before first use.
    static constinit std::atomic<std::uint32_t> cache{0};
    std::uint32_t word = cache.load(std::memory_order_relaxed);
    if ((word & kKnown) == 0) {
        word = Pack(QueryCpuFeatures());
        cache.store(word, std::memory_order_relaxed);
    }
    return Unpack(word);
}

}  // namespace platform
