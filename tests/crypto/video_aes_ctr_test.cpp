// Frame payload decryption: key fitting, the counter block, the
// known-plaintext test and the in-place keystream.
#include "video_aes_ctr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "aes.h"

namespace {

using crypto::video_AES_CTR;
using crypto::video_ExpandKey;
using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, 16>;

// The keystream block of the scheme, built here from its definition: AES-128
// under the 16-byte key of the counter block (counter little-endian in bytes
// 0..3, zeros after).
Block Keystream(const Block& key16, std::uint32_t counter) {
    Block counterBlock{};
    for (unsigned i = 0; i < 4; ++i)
        counterBlock[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    crypto::AesContext context{};
    EXPECT_TRUE(crypto::AES_SetKey(context, key16.data(), 128));
    Block stream{};
    crypto::AES_EncryptBlock(context, counterBlock.data(), stream.data());
    return stream;
}

Block PadKey(const Bytes& key, std::uint8_t pad) {
    Block key16;
    key16.fill(pad);
    for (std::size_t i = 0; i < key.size() && i < 16; ++i) key16[i] = key[i];
    return key16;
}

constexpr std::size_t kPayloadSize = 80;  // the 64 bytes the frame entry passes, and a tail

using Head = std::array<std::uint8_t, 4>;
constexpr Head kStartCode = {0x00, 0x00, 0x00, 0x01};

// A payload opening with head (normally the Annex B start code), then NAL
// bytes, and its encryption: every byte, the tail included, combined with
// keystream byte i % 16.
struct Payload {
    Bytes plain;
    Bytes cipher;
};

Payload MakePayload(const Block& key16, std::uint32_t counter, const Head& head) {
    Payload p;
    p.plain.resize(kPayloadSize);
    for (std::size_t i = 0; i < head.size(); ++i) p.plain[i] = head[i];
    for (std::size_t i = head.size(); i < kPayloadSize; ++i) {
        p.plain[i] = static_cast<std::uint8_t>(i * 37 + 0x65);
    }
    const Block stream = Keystream(key16, counter);
    p.cipher.resize(kPayloadSize);
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
        p.cipher[i] = static_cast<std::uint8_t>(p.plain[i] ^ stream[i % 16]);
    }
    return p;
}

const Bytes kKey = {0x3a, 0x91, 0x0c, 0x5e, 0xd7, 0x42, 0x88, 0x1f,
                    0x60, 0xb3, 0x2d, 0xe4, 0x79, 0x05, 0xca, 0x16};
constexpr std::uint32_t kCounter = 0x12345678u;

enum class Input { kEncrypted, kPlain };

// One call: the payload with plaintext head encrypted under (encKey,
// encCounter), then decrypted with (key, counter, dataLen).
struct CtrCase {
    const char* name;
    Block encKey;
    std::uint32_t encCounter;
    Input input;
    Bytes key;
    std::uint32_t counter;
    std::int32_t dataLen;
    std::int32_t result;
    Head head = kStartCode;
};

void PrintTo(const CtrCase& c, std::ostream* os) { *os << c.name; }

Bytes FlipBit(Bytes b, std::size_t index) {
    b[index] = static_cast<std::uint8_t>(b[index] ^ 0x01);
    return b;
}

const Bytes kShortKey(kKey.begin(), kKey.begin() + 9);

const CtrCase kCtrCases[] = {
    {"RightKeyAndCounter", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter, 64, 0},
    {"WholeBufferLength", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter,
     static_cast<std::int32_t>(kPayloadSize), 0},
    {"FirstWordOnly", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter, 4, 0},
    // Bytes 16..19 reuse keystream bytes 0..3; byte 20 on stays encrypted.
    {"TwentyBytes", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter, 20, 0},
    {"ZeroLengthStillTested", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter, 0, 0},
    {"NegativeLength", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter, -5, 0},
    {"MinimumLength", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter,
     std::numeric_limits<std::int32_t>::min(), 0},
    {"WrongKeyLastByte", PadKey(kKey, 0), kCounter, Input::kEncrypted, FlipBit(kKey, 15), kCounter,
     64, -1},
    {"WrongKeyZeroLength", PadKey(kKey, 0), kCounter, Input::kEncrypted, FlipBit(kKey, 0), kCounter,
     0, -1},
    {"WrongCounter", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter + 1, 64, -1},
    {"CounterHighByte", PadKey(kKey, 0), kCounter, Input::kEncrypted, kKey, kCounter ^ 0x80000000u,
     64, -1},
    // Encrypted right, but one byte of the plaintext head is not the start
    // code: each of the four bytes is tested.
    {"HeadByte0Differs",
     PadKey(kKey, 0),
     kCounter,
     Input::kEncrypted,
     kKey,
     kCounter,
     64,
     -1,
     {0x01, 0x00, 0x00, 0x01}},
    {"HeadByte1Differs",
     PadKey(kKey, 0),
     kCounter,
     Input::kEncrypted,
     kKey,
     kCounter,
     64,
     -1,
     {0x00, 0x80, 0x00, 0x01}},
    {"ThreeByteStartCode",
     PadKey(kKey, 0),
     kCounter,
     Input::kEncrypted,
     kKey,
     kCounter,
     64,
     -1,
     {0x00, 0x00, 0x01, 0x65}},
    {"HeadByte3Differs",
     PadKey(kKey, 0),
     kCounter,
     Input::kEncrypted,
     kKey,
     kCounter,
     64,
     -1,
     {0x00, 0x00, 0x00, 0x00}},
    {"AlreadyDecrypted", PadKey(kKey, 0), kCounter, Input::kPlain, kKey, kCounter, 64, -1},
    // Short keys are padded with 0xFF, not with zeros.
    {"ShortKeyPaddedWithFF", PadKey(kShortKey, 0xFF), kCounter, Input::kEncrypted, kShortKey,
     kCounter, 64, 0},
    {"ShortKeyNotZeroPadded", PadKey(kShortKey, 0x00), kCounter, Input::kEncrypted, kShortKey,
     kCounter, 64, -1},
    {"OneByteKey", PadKey({0x42}, 0xFF), kCounter, Input::kEncrypted, {0x42}, kCounter, 64, 0},
    // A 16-byte key ending in 0xFF bytes acts as the key without them.
    {"TrailingFFTrimmed", PadKey(kShortKey, 0xFF), kCounter, Input::kEncrypted,
     [] {
         Bytes k = kShortKey;
         k.insert(k.end(), {0xFF, 0xFF});
         return k;
     }(),
     kCounter, 64, 0},
    {"SeventeenByteKey", PadKey(kKey, 0), kCounter, Input::kEncrypted,
     [] {
         Bytes k = kKey;
         k.push_back(0x00);
         return k;
     }(),
     kCounter, 64, -1},
    {"EmptyKey", PadKey({}, 0xFF), kCounter, Input::kEncrypted, {}, kCounter, 64, -1},
};

class VideoAesCtrTest : public ::testing::TestWithParam<CtrCase> {};

TEST_P(VideoAesCtrTest, DecryptsOrLeavesDataUnchanged) {
    const CtrCase& c = GetParam();
    const Payload payload = MakePayload(c.encKey, c.encCounter, c.head);
    const Bytes& input = c.input == Input::kPlain ? payload.plain : payload.cipher;
    Bytes data = input;

    const std::int32_t result =
        video_AES_CTR(data.data(), c.dataLen, c.counter, c.key.empty() ? nullptr : c.key.data(),
                      static_cast<std::int32_t>(c.key.size()));

    EXPECT_EQ(result, c.result);
    Bytes expected = input;
    if (c.result == 0) {
        for (std::int32_t i = 0; i < c.dataLen; ++i) {
            expected[static_cast<std::size_t>(i)] = payload.plain[static_cast<std::size_t>(i)];
        }
    }
    EXPECT_EQ(data, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoAesCtrTest, ::testing::ValuesIn(kCtrCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoExpandKeyTest, PadsWithFFAndEndsWithZero) {
    const Bytes key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                       0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
    for (std::int32_t len : {1, 2, 7, 15, 16}) {
        SCOPED_TRACE(len);
        std::array<std::uint8_t, 17> out;
        out.fill(0x5C);
        ASSERT_EQ(video_ExpandKey(key.data(), len, out.data()), 0);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i], i < static_cast<std::size_t>(len) ? key[i] : 0xFF) << i;
        }
        EXPECT_EQ(out[16], 0x00);
    }
}

// Refused lengths read no key byte (the key pointer is null) and write nothing.
TEST(VideoExpandKeyTest, RefusedLengthsWriteNothing) {
    for (std::int32_t len : {17, 32, std::numeric_limits<std::int32_t>::max(), 0, -1,
                             std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(len);
        std::array<std::uint8_t, 17> out;
        out.fill(0x5C);
        const std::array<std::uint8_t, 17> before = out;
        EXPECT_EQ(video_ExpandKey(nullptr, len, out.data()), -1);
        EXPECT_EQ(out, before);
    }
}

}  // namespace
