// The block cipher and the frame payload decryption against an independent
// AES (OpenSSL's libcrypto, ECB without padding), on many random keys and
// blocks from a fixed seed.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aes.h"
#include "video_aes_ctr.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

// Lets unique_ptr own the C context, so it is freed on every way out of OracleBlock, a refused
// call included.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Sizes other than 128 and 192 fall through to AES-256, so a wrong size is not reported here;
// callers pass only 128, 192 or 256.
const EVP_CIPHER* EcbCipher(std::uint32_t keyBits) {
    switch (keyBits) {
        case 128:
            return EVP_aes_128_ecb();
        case 192:
            return EVP_aes_192_ecb();
        default:
            return EVP_aes_256_ecb();
    }
}

// One block through OpenSSL; encrypt selects the direction.
Block OracleBlock(std::uint32_t keyBits, const std::uint8_t* key, const Block& in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Block out{};
    int len = 0;
    // The checks stop at the first failure, so a null context is never used. Padding goes off
    // after the cipher is set and before the update; left on, decryption would hold back the last
    // whole block and len would be 0, not 16.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EcbCipher(keyBits), nullptr, key, nullptr, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), 16) != 1 || len != 16) {
        // A function that returns a value cannot use ASSERT, so the failure is recorded and the
        // caller still gets a block to compare.
        ADD_FAILURE() << "OpenSSL refused the block";
    }
    return out;
}

template <std::size_t N>
void Randomize(std::mt19937& rng, std::array<std::uint8_t, N>& bytes) {
    // One draw per byte, keeping the low 8 bits; the order of the calls therefore fixes the data
    // of the whole test.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
}

class OracleTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(OracleTest, RandomKeysAndBlocksMatchInBothDirections) {
    const std::uint32_t keyBits = GetParam();
    std::mt19937 rng(0x5EED0000u + keyBits);
    constexpr int kKeys = 300;
    constexpr int kBlocksPerKey = 8;
    int mismatches = 0;
    // The limit is checked only between keys, so a key in progress finishes its eight blocks and
    // can add up to 16 mismatches.
    for (int k = 0; k < kKeys && mismatches < 5; ++k) {
        // All 32 bytes are drawn for every size; the oracle reads only the first keyBits / 8 of
        // them.
        std::array<std::uint8_t, 32> key{};
        Randomize(rng, key);
        crypto::AesContext context{};
        ASSERT_TRUE(crypto::AES_SetKey(context, key.data(), keyBits));
        for (int b = 0; b < kBlocksPerKey; ++b) {
            Block in{};
            Randomize(rng, in);
            Block ours{};
            crypto::AES_EncryptBlock(context, in.data(), ours.data());
            if (ours != OracleBlock(keyBits, key.data(), in, true)) {
                ADD_FAILURE() << "encrypt, key " << k << " block " << b;
                ++mismatches;
            }
            // The random input serves as ciphertext too, since any 16 bytes are valid. Comparing
            // with the oracle catches errors that a round trip would cancel out.
            crypto::AES_DecryptBlock(context, in.data(), ours.data());
            if (ours != OracleBlock(keyBits, key.data(), in, false)) {
                ADD_FAILURE() << "decrypt, key " << k << " block " << b;
                ++mismatches;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KeySizes, OracleTest, ::testing::Values(128u, 192u, 256u),
                         [](const auto& info) { return "AES" + std::to_string(info.param); });

// Payloads encrypted with OpenSSL's keystream (random key of 1..16 bytes,
// fitted with 0xFF, random counter) decrypt in full.
TEST(OracleCtrTest, DecryptsPayloadsMadeWithTheIndependentKeystream) {
    std::mt19937 rng(0x5EED0CF0u);
    std::uniform_int_distribution<int> keyLength(1, 16);
    for (int n = 0; n < 500; ++n) {
        const int keyLen = keyLength(rng);
        std::array<std::uint8_t, 16> key{};
        // All 16 bytes are random, so reading key bytes past keyLen, where 0xFF belongs, would
        // change the keystream.
        Randomize(rng, key);
        Block fitted;
        fitted.fill(0xFF);
        for (int i = 0; i < keyLen; ++i)
            fitted[static_cast<std::size_t>(i)] = key[static_cast<std::size_t>(i)];
        const auto counter = static_cast<std::uint32_t>(rng());
        // The counter goes in least significant byte first, the other 12 bytes staying zero:
        // 0x01020304 becomes 04 03 02 01.
        Block counterBlock{};
        for (unsigned i = 0; i < 4; ++i)
            counterBlock[i] = static_cast<std::uint8_t>(counter >> (8 * i));
        const Block stream = OracleBlock(128, fitted.data(), counterBlock, true);

        std::array<std::uint8_t, 64> plain{};
        Randomize(rng, plain);
        // Set after Randomize, which would overwrite these four fixed bytes.
        plain[0] = 0x00;
        plain[1] = 0x00;
        plain[2] = 0x00;
        plain[3] = 0x01;
        std::array<std::uint8_t, 64> data{};
        // The same 16 keystream bytes repeat over the payload, with no counter step: byte 16 uses
        // stream[0] again.
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(plain[i] ^ stream[i % 16]);
        }
        ASSERT_EQ(crypto::video_AES_CTR(data.data(), 64, counter, key.data(), keyLen), 0) << n;
        ASSERT_EQ(data, plain) << n;
    }
}

}  // namespace
