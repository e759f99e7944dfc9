// Many threads decrypting frames at once from the start of the process, with
// no call of the cipher before them: nothing shared may be built or written
// on first use (run under ThreadSanitizer to see races).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "aes.h"
#include "video_aes_ctr.h"

namespace {

constexpr unsigned kThreads = 16;

// FIPS-197 Appendix C.1.
constexpr std::array<std::uint8_t, 16> kC1Key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr std::array<std::uint8_t, 16> kC1Plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr std::array<std::uint8_t, 16> kC1Cipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                                    0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};

struct Outcome {
    std::int32_t decryptResult = -2;
    bool decrypted = false;
    bool refusedWrongKey = false;
    bool knownAnswer = false;
};

// Thread n: its own 16-byte key and counter, a 64-byte payload encrypted with
// the keystream of that pair, decrypted by the frame routine.
void DecryptOwnFrame(unsigned n, std::atomic<unsigned>& arrived, Outcome& outcome) {
    std::array<std::uint8_t, 16> key{};
    for (unsigned i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(n * 16 + i * 29 + 7);
    const std::uint32_t counter = 0x01000193u * (n + 1);

    arrived.fetch_add(1);
    while (arrived.load() < kThreads) std::this_thread::yield();

    // The keystream block: AES-128 of the little-endian counter block.
    std::array<std::uint8_t, 16> counterBlock{};
    for (unsigned i = 0; i < 4; ++i)
        counterBlock[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    crypto::AesContext context{};
    std::array<std::uint8_t, 16> stream{};
    if (!crypto::AES_SetKey(context, key.data(), 128)) return;
    crypto::AES_EncryptBlock(context, counterBlock.data(), stream.data());

    std::array<std::uint8_t, 64> plain{};
    plain[3] = 0x01;
    for (unsigned i = 4; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(n ^ (i * 11));
    std::array<std::uint8_t, 64> data{};
    for (unsigned i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(plain[i] ^ stream[i % 16]);

    // A neighbour's key must not open this frame.
    std::array<std::uint8_t, 16> otherKey = key;
    otherKey[0] = static_cast<std::uint8_t>(otherKey[0] + 16);
    const std::array<std::uint8_t, 64> encrypted = data;
    outcome.refusedWrongKey =
        crypto::video_AES_CTR(data.data(), 64, counter, otherKey.data(), 16) == -1 &&
        data == encrypted;

    outcome.decryptResult = crypto::video_AES_CTR(data.data(), 64, counter, key.data(), 16);
    outcome.decrypted = data == plain;

    crypto::AesContext c1{};
    std::array<std::uint8_t, 16> block{};
    if (!crypto::AES_SetKey(c1, kC1Key.data(), 128)) return;
    crypto::AES_EncryptBlock(c1, kC1Plain.data(), block.data());
    outcome.knownAnswer = block == kC1Cipher;
}

TEST(CryptoConcurrencyTest, SixteenThreadsDecryptFromProcessStart) {
    std::atomic<unsigned> arrived{0};
    std::array<Outcome, kThreads> outcomes{};
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < kThreads; ++n) {
        threads.emplace_back(DecryptOwnFrame, n, std::ref(arrived), std::ref(outcomes[n]));
    }
    for (std::thread& t : threads) t.join();
    for (unsigned n = 0; n < kThreads; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(outcomes[n].decryptResult, 0);
        EXPECT_TRUE(outcomes[n].decrypted);
        EXPECT_TRUE(outcomes[n].refusedWrongKey);
        EXPECT_TRUE(outcomes[n].knownAnswer);
    }
}

}  // namespace
