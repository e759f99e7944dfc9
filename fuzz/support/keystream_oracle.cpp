/*
 * Encrypts one counter block with AES-128 in ECB mode, which yields the first keystream block of
 * counter mode. Other builds get a stub that reports failure.
 */
#include "keystream_oracle.h"

#include <algorithm>

#include "frame_fields.h"

#if defined(FS_FUZZ_KEYSTREAM_ORACLE)
#include <openssl/evp.h>
#endif

namespace fuzzsupport {

#if defined(FS_FUZZ_KEYSTREAM_ORACLE)

bool OracleKeystream(const std::uint8_t* key, std::int32_t keyLen, std::uint32_t frameId,
                     std::uint8_t (&keystream)[16]) {
    std::uint8_t paddedKey[16];
    std::fill(std::begin(paddedKey), std::end(paddedKey), std::uint8_t{0xFF});
    // Relies on keyLen being 1 to 16, as paddedKey holds no more.
    std::copy_n(key, keyLen, paddedKey);
    std::uint8_t counter[16] = {};
    PutLe32(counter, frameId);

    EVP_CIPHER_CTX* const context = EVP_CIPHER_CTX_new();
    int written = 0;
    const bool ok =
        context != nullptr &&
        EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, paddedKey, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
        EVP_EncryptUpdate(context, keystream, &written, counter, 16) == 1 && written == 16;
    // Reached on failure too; freeing a null context does nothing.
    EVP_CIPHER_CTX_free(context);
    return ok;
}

#else

// Leaves keystream unwritten, so callers must test the result first.
bool OracleKeystream(const std::uint8_t*, std::int32_t, std::uint32_t, std::uint8_t (&)[16]) {
    return false;
}

#endif

}  // namespace fuzzsupport
