// Key setup and tables against the published FIPS-197 key expansions and
// tables, and the properties of the key-setup interface that only the
// dispatched cipher promises (the block examples and the properties every
// implementation shares are rows of the path table, aes_paths_test.cpp).
#include "aes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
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

using aestest::BlockVector;
using aestest::FilledContext;
using aestest::Hex;
using aestest::kAppendixC;
using aestest::kAppendixCPlaintext;
using aestest::ToBlock;

// FIPS-197 Appendix A: the key-expansion words w[i] as printed there, first
// key byte in the most significant position. The context holds each word with
// its first byte in the least significant position.
struct ExpansionVector {
    const char* name;
    std::uint32_t keyBits;
    std::vector<std::uint32_t> words;  // w[0..4*Nr+3]
};

// Reverses the byte order: 0x2b7e1516 becomes 0x16157e2b. Applying it twice gives the word back.
std::uint32_t FromPrintedWord(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
}

// The rows hold 44, 52 and 60 words, which is 4 * (Nr + 1) for 10, 12 and 14 rounds. The first
// keyBits / 32 words of each row are the key itself, so the test takes its input from here as
// well.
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

// GoogleTest finds this by the argument's type and prints the row's name in place of the raw bytes
// of the struct.
void PrintTo(const ExpansionVector& v, std::ostream* os) { *os << v.name; }

class AppendixATest : public ::testing::TestWithParam<ExpansionVector> {};

TEST_P(AppendixATest, EncryptionScheduleHoldsTheExpansionWords) {
    const ExpansionVector& v = GetParam();
    const std::uint32_t keyWords = v.keyBits / 32;
    std::vector<std::uint8_t> key;
    for (std::uint32_t i = 0; i < keyWords; ++i) {
        // Takes the bytes from the most significant end, so 0x2b7e1516 yields 2b, 7e, 15, 16, the
        // order in which the key is printed. The shift must be signed, or the loop would not end
        // at zero.
        for (int shift = 24; shift >= 0; shift -= 8) {
            key.push_back(static_cast<std::uint8_t>(v.words[i] >> shift));
        }
    }
    AesContext context{};
    ASSERT_TRUE(AES_SetKey(context, key.data(), v.keyBits));
    // Bounded by the printed words: for AES-192 that is w[0] to w[51]. What key setup does past
    // them is checked by WritesOnlyTheWordsOfItsKeySize.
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
    // The encryption counts are whole groups of key words: 11 * 4 = 44, 9 * 6 = 54 and 8 * 8 = 64.
    // For AES-192 that is two words more than the 52 of the standard's schedule. The decryption
    // counts are four words per round: 40, 48 and 56.
    const ScheduleExtent extents[] = {{128, 44, 40}, {192, 54, 48}, {256, 64, 56}};
    // The 32-byte key serves all three sizes; the shorter ones use its leading bytes.
    const std::vector<std::uint8_t> key = Hex(kAppendixC[2].key);
    for (const ScheduleExtent& e : extents) {
        SCOPED_TRACE(e.keyBits);
        // With one fill alone, a setup that wrote that same value into the tail would go
        // unnoticed; clearing the tail, for instance, shows only against 0xA5.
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
                // A word counts as changed only if it differs from the fill, so the exact totals
                // below rely on this key producing no schedule word equal to 0x00000000 or
                // 0xA5A5A5A5.
                changedEnc += context.uiEncKey[i] != before.uiEncKey[i] ? 1 : 0;
                changedDec += context.uiDecKey[i] != before.uiDecKey[i] ? 1 : 0;
            }
            // The words beyond the range were just required to be unchanged, so a full count means
            // that every word inside it was written.
            EXPECT_EQ(changedEnc, e.encWords);
            EXPECT_EQ(changedDec, e.decWords);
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
    // 160 bits make five words, a count key setup does not accept. The buffer still holds the 20
    // bytes such a key would have.
    ASSERT_FALSE(AES_SetKey(context, other.data(), 160));
    Block out{};
    // The published ciphertext comes out only if the refused call left the 128-bit schedule and
    // its word count as they were.
    AES_EncryptBlock(context, ToBlock(Hex(kAppendixCPlaintext)).data(), out.data());
    EXPECT_EQ(out, ToBlock(Hex(v.ciphertext)));
}

// FIPS-197 Figure 7 (the S-box) and Figure 14 (the inverse S-box), row x
// holding the values of bytes x0 to xf.
constexpr const char* kFips197Sbox =
    "637c777bf26b6fc53001672bfed7ab76ca82c97dfa5947f0add4a2af9ca472c0"
    "b7fd9326363ff7cc34a5e5f171d8311504c723c31896059a071280e2eb27b275"
    "09832c1a1b6e5aa0523bd6b329e32f8453d100ed20fcb15b6acbbe394a4c58cf"
    "d0efaafb434d338545f9027f503c9fa851a3408f929d38f5bcb6da2110fff3d2"
    "cd0c13ec5f974417c4a77e3d645d197360814fdc222a908846eeb814de5e0bdb"
    "e0323a0a4906245cc2d3ac629195e479e7c8376d8dd54ea96c56f4ea657aae08"
    "ba78252e1ca6b4c6e8dd741f4bbd8b8a703eb5664803f60e613557b986c11d9e"
    "e1f8981169d98e949b1e87e9ce5528df8ca1890dbfe6426841992d0fb054bb16";
// Two hex digits per entry and two rows of the figure per line, so entry x starts at digit 2 * x.
// The tables undo each other: the S-box maps 00 to 63, and entry 63 here is 00.
constexpr const char* kFips197InverseSbox =
    "52096ad53036a538bf40a39e81f3d7fb7ce339829b2fff87348e4344c4dee9cb"
    "547b9432a6c2233dee4c950b42fac34e082ea16628d924b2765ba2496d8bd125"
    "72f8f66486689816d4a45ccc5d65b6926c704850fdedb9da5e154657a78d9d84"
    "90d8ab008cbcd30af7e45805b8b34506d02c1e8fca3f0f02c1afbd0301138a6b"
    "3a9111414f67dcea97f2cfcef0b4e67396ac7422e7ad3585e2f937e81c75df6e"
    "47f11a711d29c5896fb7620eaa18be1bfc563e4bc6d279209adbc0fe78cd5af4"
    "1fdda8338807c731b11210592780ec5f60517fa919b54a0d2de57a9f93c99cef"
    "a0e03b4dae2af5b0c8ebbb3c83539961172b047eba77d626e169146355210c7d";
// FIPS-197 section 5.2: the round constants' first bytes.
constexpr std::uint8_t kFips197Rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10,
                                           0x20, 0x40, 0x80, 0x1b, 0x36};

// Multiplication in GF(2^8) by shift and add, independent of the library's
// power and log tables.
std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    // Adds (XOR) a shifted copy of a for each set bit of b. GfMul(0x80, 3) first takes 0x80, then
    // x becomes 0x100 ^ 0x11B = 0x1B, and the result is 0x80 ^ 0x1B = 0x9B. A zero b skips the
    // loop and gives 0.
    unsigned product = 0;
    unsigned x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if ((y & 1) != 0) product ^= x;
        // Bit 7 is tested before the shift; XOR with 0x11B then clears the bit that moved to
        // position 8, so x stays within a byte.
        x = (x & 0x80) != 0 ? ((x << 1) ^ 0x11B) : (x << 1);
    }
    return static_cast<std::uint8_t>(product);
}

// A column word, byte 0 in the least significant position (aes.h).
std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // Each byte is widened before its shift; a plain uint8_t would be promoted to int, where a b3
    // of 0x80 or more shifted by 24 does not fit.
    return std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 |
           std::uint32_t{b3} << 24;
}

std::uint32_t Rotl(std::uint32_t w, unsigned bits) {
    // Zero is a case of its own because w >> 32 is undefined for a 32-bit word, and the table test
    // does call this with 8 * 0.
    return bits == 0 ? w : (w << bits) | (w >> (32 - bits));
}

// The library's tables against the standard's own: the S-boxes and round
// constants as printed, and every round table as it follows from them.
TEST(AesTablesTest, SboxesAndRoundConstantsAreFips197s) {
    const crypto::AesTables& t = crypto::AES_Tables();
    EXPECT_EQ(t.uiReady, 1u);
    const std::vector<std::uint8_t> sbox = Hex(kFips197Sbox);
    const std::vector<std::uint8_t> inverse = Hex(kFips197InverseSbox);
    // ASSERT and not EXPECT, since the loop below indexes all 256 entries of both vectors.
    ASSERT_EQ(sbox.size(), 256u);
    ASSERT_EQ(inverse.size(), 256u);
    for (unsigned x = 0; x < 256; ++x) {
        EXPECT_EQ(t.S[x], sbox[x]) << "S[" << x << "]";
        EXPECT_EQ(t.Si[x], inverse[x]) << "Si[" << x << "]";
    }
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(t.RC[i], kFips197Rcon[i]) << "RC[" << i << "]";
}

TEST(AesTablesTest, RoundTablesFollowFromTheFips197Sboxes) {
    const crypto::AesTables& t = crypto::AES_Tables();
    const std::vector<std::uint8_t> sbox = Hex(kFips197Sbox);
    const std::vector<std::uint8_t> inverse = Hex(kFips197InverseSbox);
    for (unsigned x = 0; x < 256; ++x) {
        SCOPED_TRACE(x);
        const std::uint8_t s = sbox[x];
        const std::uint8_t v = inverse[x];
        // MixColumns (section 5.1.3) and InvMixColumns (section 5.3.3) of one byte.
        const std::uint32_t forward = Column(GfMul(s, 2), s, s, GfMul(s, 3));
        // For x = 0 the inverse S-box gives v = 0x52, whose products with 14, 9, 13 and 11 are 51,
        // f4, a7 and 50, so the word is 0x50A7F451. In the same way forward starts from s = 0x63
        // and becomes 0xA56363C6.
        const std::uint32_t backward =
            Column(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
        for (unsigned k = 0; k < 4; ++k) {
            // Table k is table 0 rotated left by k bytes: for x = 0, FT[0] holds 0xA56363C6 and
            // FT[1] holds 0x6363C6A5. ASSERT ends the test at the first wrong entry, as one bad
            // rule could otherwise report thousands.
            ASSERT_EQ(t.FT[k][x], Rotl(forward, 8 * k)) << "FT[" << k << "]";
            ASSERT_EQ(t.IT[k][x], Rotl(backward, 8 * k)) << "IT[" << k << "]";
            // FL and IL hold the bare S-box byte at position k with the other bytes zero, without
            // the column multiplication, which AES leaves out of its last round.
            ASSERT_EQ(t.FL[k][x], Rotl(s, 8 * k)) << "FL[" << k << "]";
            ASSERT_EQ(t.IL[k][x], Rotl(v, 8 * k)) << "IL[" << k << "]";
        }
    }
}

TEST(AesTablesTest, PowerAndLogTablesAreInverse) {
    const crypto::AesTables& t = crypto::AES_Tables();
    EXPECT_EQ(t.P[0], 1);
    // The powers of 3 repeat after 255 steps, so 1 stands at both ends of P; the log of 1 has to
    // be the lower index, 0.
    EXPECT_EQ(t.P[255], 1);
    EXPECT_EQ(t.L[1], 0);
    // Stops before 255, where P is 1 again and its log is 0, not 255; P[i + 1] still reaches that
    // last entry. Passing for 255 different logs also shows that the powers are all distinct.
    for (unsigned i = 0; i < 255; ++i) {
        EXPECT_EQ(t.L[t.P[i]], i) << i;
        EXPECT_EQ(t.P[i + 1], GfMul(t.P[i], 3)) << i;  // powers of the generator 3
    }
}

}  // namespace
