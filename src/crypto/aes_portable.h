// The portable AES: table look-ups on 32-bit column words (aes.h for the
// byte order), for every processor. The same contract as AES_SetKey,
// AES_EncryptBlock and AES_DecryptBlock, which choose between this and the
// AES instructions.
#pragma once

#include <cstdint>

#include "aes.h"

namespace crypto::aes_portable {

[[nodiscard]] bool SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits);
void EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);
void DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);

}  // namespace crypto::aes_portable
