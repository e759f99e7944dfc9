// The public AES operations: each runs on the processor's AES instructions
// where it has them, and on the look-up tables everywhere else.
#include "aes.h"

#include <atomic>

#include "aes_ni.h"
#include "aes_portable.h"
#include "cpu_features.h"

namespace crypto {

namespace {

AesPath ChoosePath() {
#if FS_HAVE_X86_KERNELS
    if (platform::DetectedCpuFeatures().aes) return AesPath::kAesInstructions;
#endif
    return AesPath::kTables;
}

}  // namespace

AesPath SelectedAesPath() noexcept {
    // Decided by the first call of the process; racing first calls decide
    // alike. 0 means not decided yet.
    static constinit std::atomic<int> decided{0};
    int path = decided.load(std::memory_order_relaxed);
    if (path == 0) {
        path = static_cast<int>(ChoosePath()) + 1;
        decided.store(path, std::memory_order_relaxed);
    }
    return static_cast<AesPath>(path - 1);
}

bool AES_SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits) {
#if FS_HAVE_X86_KERNELS
    if (SelectedAesPath() == AesPath::kAesInstructions) {
        return aes_ni::SetKey(context, key, keyBits);
    }
#endif
    return aes_portable::SetKey(context, key, keyBits);
}

void AES_EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
#if FS_HAVE_X86_KERNELS
    if (SelectedAesPath() == AesPath::kAesInstructions) {
        aes_ni::EncryptBlock(context, in, out);
        return;
    }
#endif
    aes_portable::EncryptBlock(context, in, out);
}

void AES_DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
#if FS_HAVE_X86_KERNELS
    if (SelectedAesPath() == AesPath::kAesInstructions) {
        aes_ni::DecryptBlock(context, in, out);
        return;
    }
#endif
    aes_portable::DecryptBlock(context, in, out);
}

void AES_EncryptBlock128(const std::uint8_t key[16], const std::uint8_t in[16],
                         std::uint8_t out[16]) {
#if FS_HAVE_X86_KERNELS
    if (SelectedAesPath() == AesPath::kAesInstructions) {
        aes_ni::EncryptBlock128(key, in, out);
        return;
    }
#endif
    AesContext context{};
    static_cast<void>(aes_portable::SetKey(context, key, 128));  // 128 bits are always accepted
    aes_portable::EncryptBlock(context, in, out);
}

}  // namespace crypto
