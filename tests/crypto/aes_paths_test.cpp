// The AES implementations side by side, one row of the table each (the
// tables, the AES instructions, and the dispatched entry that chooses): each
// against the FIPS-197 examples and the key-setup rules, and each against the
// tables on random keys and blocks, for the contexts byte for byte and for
// both directions. The AES-instruction path is
// tested where the processor has it, and skipped, saying so, where it does not.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "aes.h"
#include "aes_ni.h"
#include "aes_portable.h"
#include "aes_test_support.h"
#include "cpu_features.h"

namespace {

using aestest::Block;
using crypto::AesContext;

struct Path {
    std::string name;
    bool (*setKey)(AesContext&, const std::uint8_t*, std::uint32_t);
    void (*encrypt)(const AesContext&, const std::uint8_t*, std::uint8_t*);
    void (*decrypt)(const AesContext&, const std::uint8_t*, std::uint8_t*);
    void (*encrypt128)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*);  // may be null
    bool available;
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

std::vector<Path> AllPaths() {
    std::vector<Path> paths = {
        {"Tables", crypto::aes_portable::SetKey, crypto::aes_portable::EncryptBlock,
         crypto::aes_portable::DecryptBlock, nullptr, true},
    };
#if FS_HAVE_X86_KERNELS
    paths.push_back({"AesInstructions", crypto::aes_ni::SetKey, crypto::aes_ni::EncryptBlock,
                     crypto::aes_ni::DecryptBlock, crypto::aes_ni::EncryptBlock128,
                     platform::QueryCpuFeatures().aes});
#endif
    paths.push_back({"Dispatched", crypto::AES_SetKey, crypto::AES_EncryptBlock,
                     crypto::AES_DecryptBlock, crypto::AES_EncryptBlock128, true});
    return paths;
}

using aestest::FilledContext;
using aestest::Hex;
using aestest::ToBlock;

template <std::size_t N>
std::array<std::uint8_t, N> RandomBytes(std::mt19937& rng) {
    std::array<std::uint8_t, N> bytes{};
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

class AesPathTest : public testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        if (!GetParam().available) {
            GTEST_SKIP() << "this processor has no AES instructions: the " << GetParam().name
                         << " path is not tested here";
        }
    }
};

TEST_P(AesPathTest, MatchesTheFips197ExamplesInBothDirections) {
    const Path& path = GetParam();
    for (const aestest::BlockVector& v : aestest::kAppendixC) {
        SCOPED_TRACE(v.name);
        const std::vector<std::uint8_t> key = Hex(v.key);
        const Block plain = ToBlock(Hex(aestest::kAppendixCPlaintext));
        const Block cipher = ToBlock(Hex(v.ciphertext));
        AesContext context{};
        ASSERT_TRUE(path.setKey(context, key.data(), v.keyBits));
        EXPECT_EQ(context.uiKeyWords, v.keyBits / 32);
        Block out{};
        path.encrypt(context, plain.data(), out.data());
        EXPECT_EQ(out, cipher);
        path.decrypt(context, cipher.data(), out.data());
        EXPECT_EQ(out, plain);
        // Input and output in the same buffer.
        Block inPlace = plain;
        path.encrypt(context, inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, cipher);
        path.decrypt(context, inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, plain);
        if (path.encrypt128 != nullptr && v.keyBits == 128) {
            path.encrypt128(key.data(), plain.data(), out.data());
            EXPECT_EQ(out, cipher);
            inPlace = plain;
            path.encrypt128(key.data(), inPlace.data(), inPlace.data());
            EXPECT_EQ(inPlace, cipher);
        }
    }
}

// Key setup gives the table path's context byte for byte, words it leaves
// alone included, for whole and partial word lengths and every key size.
TEST_P(AesPathTest, BuildsTheSameContextAsTheTables) {
    const Path& path = GetParam();
    std::mt19937 rng(0xC0FFEE);
    for (const std::uint32_t keyBits : {97u, 128u, 161u, 192u, 225u, 256u}) {
        for (int round = 0; round < 50; ++round) {
            const auto key = RandomBytes<32>(rng);
            const std::uint8_t fill = round % 2 == 0 ? 0x00 : 0xA5;
            AesContext expected = FilledContext(fill);
            AesContext actual = FilledContext(fill);
            ASSERT_TRUE(crypto::aes_portable::SetKey(expected, key.data(), keyBits));
            ASSERT_TRUE(path.setKey(actual, key.data(), keyBits));
            ASSERT_EQ(std::memcmp(&expected, &actual, sizeof(AesContext)), 0)
                << keyBits << "-bit key, round " << round;
        }
    }
}

// A length that is not a whole number of words rounds up: the context equals
// the one of the rounded length, byte for byte.
TEST_P(AesPathTest, RoundsPartialWordLengthsUpToWholeWords) {
    const Path& path = GetParam();
    const struct {
        std::uint32_t bits;
        std::uint32_t sameAs;
    } cases[] = {{97, 128}, {100, 128}, {161, 192}, {170, 192}, {225, 256}, {255, 256}};
    const std::vector<std::uint8_t> key = Hex(aestest::kAppendixC[2].key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        AesContext rounded = FilledContext(0x5A);
        AesContext exact = FilledContext(0x5A);
        ASSERT_TRUE(path.setKey(rounded, key.data(), c.bits));
        ASSERT_TRUE(path.setKey(exact, key.data(), c.sameAs));
        EXPECT_EQ(rounded.uiKeyWords, c.sameAs / 32);
        EXPECT_EQ(std::memcmp(&rounded, &exact, sizeof(AesContext)), 0);
    }
}

// Word counts other than 4, 6 and 8 are refused without touching the context
// or reading the key (null here), including lengths near 2^32 where adding
// 31 to the bit count would wrap.
TEST_P(AesPathTest, RefusesOtherLengthsWithoutWriting) {
    const Path& path = GetParam();
    const std::uint32_t refused[] = {0,           1,           32,          96,         129, 160,
                                     193,         224,         257,         320,        321, 1024,
                                     0x80000000u, 0xFFFFFFE0u, 0xFFFFFFE1u, 0xFFFFFFFFu};
    for (const std::uint32_t keyBits : refused) {
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xC3}}) {
            AesContext context = FilledContext(fill);
            const AesContext before = context;
            EXPECT_FALSE(path.setKey(context, nullptr, keyBits)) << keyBits;
            EXPECT_EQ(std::memcmp(&context, &before, sizeof(AesContext)), 0) << keyBits;
        }
    }
}

// Random blocks under random keys: the same ciphertext and plaintext as the
// tables, each direction with a context made by either path.
TEST_P(AesPathTest, AgreesWithTheTablesOnRandomKeysAndBlocks) {
    const Path& path = GetParam();
    std::mt19937 rng(0xAE5);
    for (const std::uint32_t keyBits : {128u, 192u, 256u}) {
        for (int round = 0; round < 200; ++round) {
            const auto key = RandomBytes<32>(rng);
            const Block block = RandomBytes<16>(rng);
            AesContext tableContext{};
            AesContext pathContext{};
            ASSERT_TRUE(crypto::aes_portable::SetKey(tableContext, key.data(), keyBits));
            ASSERT_TRUE(path.setKey(pathContext, key.data(), keyBits));

            Block expected{};
            Block actual{};
            crypto::aes_portable::EncryptBlock(tableContext, block.data(), expected.data());
            path.encrypt(tableContext, block.data(), actual.data());
            ASSERT_EQ(actual, expected) << "encrypt, " << keyBits << " bits, round " << round;
            path.encrypt(pathContext, block.data(), actual.data());
            ASSERT_EQ(actual, expected) << "encrypt, own context";

            crypto::aes_portable::DecryptBlock(tableContext, block.data(), expected.data());
            path.decrypt(tableContext, block.data(), actual.data());
            ASSERT_EQ(actual, expected) << "decrypt, " << keyBits << " bits, round " << round;
            path.decrypt(pathContext, block.data(), actual.data());
            ASSERT_EQ(actual, expected) << "decrypt, own context";

            if (path.encrypt128 != nullptr && keyBits == 128) {
                crypto::aes_portable::EncryptBlock(tableContext, block.data(), expected.data());
                path.encrypt128(key.data(), block.data(), actual.data());
                ASSERT_EQ(actual, expected) << "one-block AES-128, round " << round;
            }
        }
    }
}

// A context that held a longer key, set up again with a shorter one, works
// as the shorter key alone: the stale words beyond it are never read. Each
// pair of sizes, against the FIPS-197 example of the shorter key.
TEST_P(AesPathTest, IgnoresStaleWordsOfAnEarlierLongerKey) {
    const Path& path = GetParam();
    const struct {
        std::size_t longer;
        std::size_t shorter;
    } cases[] = {{2, 0}, {2, 1}, {1, 0}};  // indices into kAppendixC
    for (const auto& c : cases) {
        const aestest::BlockVector& longer = aestest::kAppendixC[c.longer];
        const aestest::BlockVector& shorter = aestest::kAppendixC[c.shorter];
        SCOPED_TRACE(std::string(longer.name) + " then " + shorter.name);
        // A different long key, so that stale words differ from any fresh ones.
        std::vector<std::uint8_t> longKey = Hex(longer.key);
        for (std::uint8_t& b : longKey) b = static_cast<std::uint8_t>(b ^ 0x9E);
        const std::vector<std::uint8_t> shortKey = Hex(shorter.key);
        AesContext reused{};
        ASSERT_TRUE(path.setKey(reused, longKey.data(), longer.keyBits));
        ASSERT_TRUE(path.setKey(reused, shortKey.data(), shorter.keyBits));
        const Block plain = ToBlock(Hex(aestest::kAppendixCPlaintext));
        const Block cipher = ToBlock(Hex(shorter.ciphertext));
        Block out{};
        path.encrypt(reused, plain.data(), out.data());
        EXPECT_EQ(out, cipher);
        path.decrypt(reused, cipher.data(), out.data());
        EXPECT_EQ(out, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest, testing::ValuesIn(AllPaths()),
                         [](const testing::TestParamInfo<Path>& info) { return info.param.name; });

TEST(AesDispatch, UsesTheAesInstructionsWhereTheProcessorHasThem) {
    const bool hasAes = platform::QueryCpuFeatures().aes;
#if FS_HAVE_X86_KERNELS
    EXPECT_EQ(crypto::SelectedAesPath(),
              hasAes ? crypto::AesPath::kAesInstructions : crypto::AesPath::kTables);
#else
    EXPECT_FALSE(hasAes);
    EXPECT_EQ(crypto::SelectedAesPath(), crypto::AesPath::kTables);
#endif
}

}  // namespace
