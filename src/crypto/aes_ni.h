// AES with the processor's AES instructions (AESENC, AESDEC, AESIMC,
// AESKEYGENASSIST). The contexts are byte for byte those of the table path:
// a column word stored on a little-endian host is exactly the byte order in
// which these instructions take a round key from memory, and the decryption
// schedule already holds InvMixColumns'd round keys as AESDEC expects. Call
// these only where platform::DetectedCpuFeatures() reports AES.
#pragma once

#include <cstdint>

#include "aes.h"

namespace crypto::aes_ni {

#if FS_HAVE_X86_KERNELS
[[nodiscard]] bool SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits);
void EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);
void DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);

// AES-128 of one block, the round keys made on the fly in registers: what
// AES_SetKey(.., 128) and AES_EncryptBlock give, without a context.
void EncryptBlock128(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]);
#endif

}  // namespace crypto::aes_ni
