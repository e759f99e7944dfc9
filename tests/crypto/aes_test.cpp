// Block cipher, key setup and tables against the published FIPS-197 examples
// and the properties the key-setup interface promises.
#include "aes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "aes_test_support.h"

namespace {

using aestest::Block;
using crypto::AES_DecryptBlock;
using crypto::AES_EncryptBlock;
using crypto::AES_SetKey;
using crypto::AesContext;

using aestest::FilledContext;
using aestest::Hex;
using aestest::ToBlock;

bool SameBytes(const AesContext& a, const AesContext& b) {
    return std::memcmp(&a, &b, sizeof(AesContext)) == 0;
}

// FIPS-197 Appendix C: the example vectors of C.1 (AES-128), C.2 (AES-192)
// and C.3 (AES-256), all with plaintext 00112233445566778899aabbccddeeff.
struct BlockVector {
    const char* name;
    std::uint32_t keyBits;
    const char* key;
    const char* ciphertext;
};
constexpr const char* kAppendixCPlaintext = "00112233445566778899aabbccddeeff";
const BlockVector kAppendixC[] = {
    {"C1_AES128", 128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C2_AES192", 192, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C3_AES256", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

void PrintTo(const BlockVector& v, std::ostream* os) { *os << v.name; }

class AppendixCTest : public ::testing::TestWithParam<BlockVector> {};

TEST_P(AppendixCTest, EncryptsAndDecryptsInSeparateAndSharedBuffers) {
    const BlockVector& v = GetParam();
    const std::vector<std::uint8_t> key = Hex(v.key);
    const Block plain = ToBlock(Hex(kAppendixCPlaintext));
    const Block cipher = ToBlock(Hex(v.ciphertext));
    AesContext context{};
    ASSERT_TRUE(AES_SetKey(context, key.data(), v.keyBits));
    EXPECT_EQ(context.uiKeyWords, v.keyBits / 32);

    Block out{};
    AES_EncryptBlock(context, plain.data(), out.data());
    EXPECT_EQ(out, cipher);
    AES_DecryptBlock(context, cipher.data(), out.data());
    EXPECT_EQ(out, plain);

    Block inPlace = plain;
    AES_EncryptBlock(context, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, cipher);
    AES_DecryptBlock(context, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, plain);
}

INSTANTIATE_TEST_SUITE_P(Fips197, AppendixCTest, ::testing::ValuesIn(kAppendixC),
                         [](const auto& info) { return std::string(info.param.name); });

// FIPS-197 Appendix A: the key-expansion words w[i] as printed there, first
// key byte in the most significant position. The context holds each word with
// its first byte in the least significant position.
struct ExpansionVector {
    const char* name;
    std::uint32_t keyBits;
    std::vector<std::uint32_t> words;  // w[0..4*Nr+3]
};

std::uint32_t FromPrintedWord(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
}

const ExpansionVector kAppendixA[] = {
    {"A1_AES128", 128, {0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1,
                        0x23a33939, 0x2a6c7605, 0xf2c295f2, 0x7a96b943, 0x5935807a, 0x7359f67f,
                        0x3d80477d, 0x4716fe3e, 0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f,
                        0xb671253b, 0xdb0bad00, 0xd4d1c6f8, 0x7c839d87, 0xcaf2b8bc, 0x11f915bc,
                        0x6d88a37a, 0x110b3efd, 0xdbf98641, 0xca0093fd, 0x4e54f70e, 0x5f5fc9f3,
                        0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560, 0x7f8d292f,
                        0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589,
                        0xe13f0cc8, 0xb6630ca6}},
    {"A2_AES192", 192, {0x8e73b0f7, 0xda0e6452, 0xc810f32b, 0x809079e5, 0x62f8ead2, 0x522c6b7b,
                        0xfe0c91f7, 0x2402f5a5, 0xec12068e, 0x6c827f6b, 0x0e7a95b9, 0x5c56fec2,
                        0x4db7b4bd, 0x69b54118, 0x85a74796, 0xe92538fd, 0xe75fad44, 0xbb095386,
                        0x485af057, 0x21efb14f, 0xa448f6d9, 0x4d6dce24, 0xaa326360, 0x113b30e6,
                        0xa25e7ed5, 0x83b1cf9a, 0x27f93943, 0x6a94f767, 0xc0a69407, 0xd19da4e1,
                        0xec1786eb, 0x6fa64971, 0x485f7032, 0x22cb8755, 0xe26d1352, 0x33f0b7b3,
                        0x40beeb28, 0x2f18a259, 0x6747d26b, 0x458c553e, 0xa7e1466c, 0x9411f1df,
                        0x821f750a, 0xad07d753, 0xca400538, 0x8fcc5006, 0x282d166a, 0xbc3ce7b5,
                        0xe98ba06f, 0x448c773c, 0x8ecc7204, 0x01002202}},
    {"A3_AES256", 256, {0x603deb10, 0x15ca71be, 0x2b73aef0, 0x857d7781, 0x1f352c07, 0x3b6108d7,
                        0x2d9810a3, 0x0914dff4, 0x9ba35411, 0x8e6925af, 0xa51a8b5f, 0x2067fcde,
                        0xa8b09c1a, 0x93d194cd, 0xbe49846e, 0xb75d5b9a, 0xd59aecb8, 0x5bf3c917,
                        0xfee94248, 0xde8ebe96, 0xb5a9328a, 0x2678a647, 0x98312229, 0x2f6c79b3,
                        0x812c81ad, 0xdadf48ba, 0x24360af2, 0xfab8b464, 0x98c5bfc9, 0xbebd198e,
                        0x268c3ba7, 0x09e04214, 0x68007bac, 0xb2df3316, 0x96e939e4, 0x6c518d80,
                        0xc814e204, 0x76a9fb8a, 0x5025c02d, 0x59c58239, 0xde136967, 0x6ccc5a71,
                        0xfa256395, 0x9674ee15, 0x5886ca5d, 0x2e2f31d7, 0x7e0af1fa, 0x27cf73c3,
                        0x749c47ab, 0x18501dda, 0xe2757e4f, 0x7401905a, 0xcafaaae3, 0xe4d59b34,
                        0x9adf6ace, 0xbd10190d, 0xfe4890d1, 0xe6188d0b, 0x046df344, 0x706c631e}},
};

void PrintTo(const ExpansionVector& v, std::ostream* os) { *os << v.name; }

class AppendixATest : public ::testing::TestWithParam<ExpansionVector> {};

TEST_P(AppendixATest, EncryptionScheduleHoldsTheExpansionWords) {
    const ExpansionVector& v = GetParam();
    const std::uint32_t keyWords = v.keyBits / 32;
    std::vector<std::uint8_t> key;
    for (std::uint32_t i = 0; i < keyWords; ++i) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            key.push_back(static_cast<std::uint8_t>(v.words[i] >> shift));
        }
    }
    AesContext context{};
    ASSERT_TRUE(AES_SetKey(context, key.data(), v.keyBits));
    for (std::size_t i = 0; i < v.words.size(); ++i) {
        EXPECT_EQ(context.uiEncKey[i], FromPrintedWord(v.words[i])) << "w[" << i << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Fips197, AppendixATest, ::testing::ValuesIn(kAppendixA),
                         [](const auto& info) { return std::string(info.param.name); });

// Key setup writes exactly the words its key size fills and no others.
struct ScheduleExtent {
    std::uint32_t keyBits;
    std::size_t encWords;
    std::size_t decWords;
};

TEST(AesSetKeyTest, WritesOnlyTheWordsOfItsKeySize) {
    const ScheduleExtent extents[] = {{128, 44, 40}, {192, 54, 48}, {256, 64, 56}};
    const std::vector<std::uint8_t> key = Hex(kAppendixC[2].key);
    for (const ScheduleExtent& e : extents) {
        SCOPED_TRACE(e.keyBits);
        for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xA5}}) {
            AesContext context = FilledContext(fill);
            const AesContext before = context;
            ASSERT_TRUE(AES_SetKey(context, key.data(), e.keyBits));
            // Words in range must change from the fill, words beyond must not.
            std::size_t changedEnc = 0;
            std::size_t changedDec = 0;
            for (std::size_t i = 0; i < 64; ++i) {
                if (i >= e.encWords) {
                    EXPECT_EQ(context.uiEncKey[i], before.uiEncKey[i]) << i;
                }
                if (i >= e.decWords) {
                    EXPECT_EQ(context.uiDecKey[i], before.uiDecKey[i]) << i;
                }
                changedEnc += context.uiEncKey[i] != before.uiEncKey[i] ? 1 : 0;
                changedDec += context.uiDecKey[i] != before.uiDecKey[i] ? 1 : 0;
            }
            EXPECT_EQ(changedEnc, e.encWords);
            EXPECT_EQ(changedDec, e.decWords);
        }
    }
}

// A length that is not a whole number of words rounds up: the context equals
// the one of the rounded length, byte for byte.
TEST(AesSetKeyTest, PartialWordLengthsRoundUpToWholeWords) {
    const struct {
        std::uint32_t bits;
        std::uint32_t sameAs;
    } cases[] = {{97, 128}, {100, 128}, {161, 192}, {170, 192}, {225, 256}, {255, 256}};
    const std::vector<std::uint8_t> key = Hex(kAppendixC[2].key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        AesContext rounded = FilledContext(0x5A);
        AesContext exact = FilledContext(0x5A);
        ASSERT_TRUE(AES_SetKey(rounded, key.data(), c.bits));
        ASSERT_TRUE(AES_SetKey(exact, key.data(), c.sameAs));
        EXPECT_EQ(rounded.uiKeyWords, c.sameAs / 32);
        EXPECT_TRUE(SameBytes(rounded, exact));
    }
}

// Word counts other than 4, 6 and 8 are refused without touching the context
// or reading the key (null here), including lengths near 2^32 where adding
// 31 to the bit count would wrap.
TEST(AesSetKeyTest, RefusedLengthsLeaveTheContextUntouched) {
    const std::uint32_t refused[] = {0,           1,           32,          96,         129, 160,
                                     193,         224,         257,         320,        321, 1024,
                                     0x80000000u, 0xFFFFFFE0u, 0xFFFFFFE1u, 0xFFFFFFFFu};
    for (std::uint32_t bits : refused) {
        SCOPED_TRACE(bits);
        for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xC3}}) {
            AesContext context = FilledContext(fill);
            const AesContext before = context;
            EXPECT_FALSE(AES_SetKey(context, nullptr, bits));
            EXPECT_TRUE(SameBytes(context, before));
        }
    }
}

// A refused length keeps the key the context held before usable.
TEST(AesSetKeyTest, RefusedLengthKeepsThePreviousKey) {
    const BlockVector& v = kAppendixC[0];
    const std::vector<std::uint8_t> key = Hex(v.key);
    AesContext context{};
    ASSERT_TRUE(AES_SetKey(context, key.data(), v.keyBits));
    const std::vector<std::uint8_t> other = Hex(kAppendixC[2].key);
    ASSERT_FALSE(AES_SetKey(context, other.data(), 160));
    Block out{};
    AES_EncryptBlock(context, ToBlock(Hex(kAppendixCPlaintext)).data(), out.data());
    EXPECT_EQ(out, ToBlock(Hex(v.ciphertext)));
}

// A context re-keyed with a shorter key still holds words of the longer one
// beyond the new schedule; they must not be read.
TEST(AesSetKeyTest, ShorterKeyOverLongerKeyActsAsTheShorterKeyAlone) {
    const struct {
        std::size_t first;
        std::size_t second;
    } cases[] = {{2, 0}, {2, 1}, {1, 0}};  // indices into kAppendixC
    for (const auto& c : cases) {
        const BlockVector& longer = kAppendixC[c.first];
        const BlockVector& shorter = kAppendixC[c.second];
        SCOPED_TRACE(std::string(longer.name) + " then " + shorter.name);
        // A different long key, so stale words differ from any fresh ones.
        std::vector<std::uint8_t> longKey = Hex(longer.key);
        for (std::uint8_t& b : longKey) b = static_cast<std::uint8_t>(b ^ 0x9E);
        const std::vector<std::uint8_t> shortKey = Hex(shorter.key);

        AesContext context{};
        ASSERT_TRUE(AES_SetKey(context, longKey.data(), longer.keyBits));
        ASSERT_TRUE(AES_SetKey(context, shortKey.data(), shorter.keyBits));

        const Block plain = ToBlock(Hex(kAppendixCPlaintext));
        const Block cipher = ToBlock(Hex(shorter.ciphertext));
        Block out{};
        AES_EncryptBlock(context, plain.data(), out.data());
        EXPECT_EQ(out, cipher);
        AES_DecryptBlock(context, cipher.data(), out.data());
        EXPECT_EQ(out, plain);
    }
}

// The library's tables are what a run-time build produces, byte for byte.
TEST(AesTablesTest, CompileTimeTablesEqualARunTimeBuild) {
    const crypto::AesTables& library = crypto::AES_Tables();
    EXPECT_EQ(library.uiReady, 1u);
    // A zeroed record, as the compile-time build starts from (L[0] is never
    // written). Heap-allocated: the tables are 17 KiB.
    auto built = std::make_unique<crypto::AesTables>();
    crypto::AES_BuildTables(*built);
    EXPECT_EQ(std::memcmp(built.get(), &library, sizeof(crypto::AesTables)), 0);
}

TEST(AesTablesTest, PowerAndLogTablesAreInverse) {
    const crypto::AesTables& t = crypto::AES_Tables();
    EXPECT_EQ(t.P[0], 1);
    EXPECT_EQ(t.P[255], 1);
    EXPECT_EQ(t.L[1], 0);
    for (unsigned i = 0; i < 255; ++i) EXPECT_EQ(t.L[t.P[i]], i) << i;
}

TEST(AesTablesTest, SboxMatchesFips197) {
    const crypto::AesTables& t = crypto::AES_Tables();
    // FIPS-197 Figure 7 (S-box) and Figure 14 (inverse S-box).
    const struct {
        std::uint8_t x;
        std::uint8_t s;
    } known[] = {{0x00, 0x63}, {0x01, 0x7c}, {0x53, 0xed}, {0x52, 0x00}, {0xff, 0x16}};
    for (const auto& k : known) {
        EXPECT_EQ(t.S[k.x], k.s) << int{k.x};
        EXPECT_EQ(t.Si[k.s], k.x) << int{k.s};
    }
    for (unsigned x = 0; x < 256; ++x) EXPECT_EQ(t.Si[t.S[x]], x) << x;
}

}  // namespace
