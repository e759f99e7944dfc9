/*
 * Checks how the 32-byte frame header is decoded and when it counts as valid or as encrypted.
 * Field values are turned into bytes by EncodeFrameHeader and read back by ReadFrameHeader, so the
 * tests depend on encoder and reader agreeing on the layout. Validity is asked both of the decoded
 * header and of the raw buffer with its length, and the two answers must match. Short, null and
 * negative-length buffers are tried on the raw form alone.
 */
#include "frame_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "case_name.h"
#include "framebuild.h"

namespace {

using framebuild::EncodeFrameHeader;
using framebuild::FrameHeaderFields;

struct HeaderCase {
    const char* name;
    FrameHeaderFields fields;
    bool valid;
};

FrameHeaderFields Fields(std::uint32_t frameLen, std::uint32_t dataLen, std::uint8_t a = 0,
                         std::uint8_t b = 0, std::uint16_t blockSize = 0) {
    FrameHeaderFields f;
    f.frameLen = frameLen;
    f.dataLen = dataLen;
    f.blockNumA = a;
    f.blockNumB = b;
    f.blockSize = blockSize;
    return f;
}

// Works on a copy, so the same base fields can serve with and without noise. Flags are among the
// ignored fields: validity does not depend on whether the frame is encrypted.
FrameHeaderFields Noisy(FrameHeaderFields f) {
    // Fields the validity test must ignore.
    f.reserved0 = 0xFFFFFFFF;
    f.frameType = 0xFF;
    f.frameId = 0xDEADBEEF;
    f.absTime = 0xFFFFFFFF;
    f.reserved28 = 0xFFFF;
    f.flags = 0xFFFF;
    return f;
}

// A valid frame length equals 32 + data length + (blockNumA + blockNumB) * blockSize and is at
// most 0x300000. For example 32 + 100 + (1 + 2) * 16 = 180, so 179 and 181 fail. With 510 blocks
// of 6000 bytes the sum is 3060132, still under the limit of 3145728.
const HeaderCase kHeaderCases[] = {
    {"empty frame", Fields(32, 0), true},
    {"empty frame, other fields noisy", Noisy(Fields(32, 0)), true},
    {"length one short", Fields(31, 0), false},
    {"length zero", Fields(0, 0), false},
    {"data and blocks", Fields(180, 100, 1, 2, 16), true},
    {"data and blocks, one too long", Fields(181, 100, 1, 2, 16), false},
    {"data and blocks, one too short", Fields(179, 100, 1, 2, 16), false},
    {"block size without blocks", Fields(132, 100, 0, 0, 500), true},
    {"blocks of size zero", Fields(132, 100, 200, 55, 0), true},
    {"largest frame", Fields(0x300000, 0x300000 - 32), true},
    {"frame length over the limit", Fields(0x300001, 0x300001 - 32), false},
    {"data length at the limit", Fields(0x300000 + 32, 0x300000), false},
    {"frame length with top bit set", Fields(0x80000020, 0x80000000), false},
    {"data length with top bit set", Fields(32, 0x80000000), false},
    // 0xFFFFFFE0 + 32 wraps to 0 in 32 bits: must not be mistaken for valid.
    {"data length that would wrap", Fields(0, 0xFFFFFFE0), false},
    {"blocks past the limit", Fields(0x300000, 0, 255, 255, 0xFFFF), false},
    {"blocks within the limit", Fields(32 + 510 * 6000 + 100, 100, 255, 255, 6000), true},
};

class FrameHeaderValidity : public testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaderValidity, MatchesExpectation) {
    const HeaderCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = EncodeFrameHeader(c.fields);
    // ReadFrameHeader gets no length, so the size has to be certain before it is called.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(frame::IsValidFrameHeader(frame::ReadFrameHeader(bytes.data())), c.valid);
    EXPECT_EQ(frame::IsValidFrameHeader(bytes.data(), 32), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameHeaderValidity, testing::ValuesIn(kHeaderCases),
                         fstest::CaseName());

// The multi-byte values have different bytes throughout, so a swapped order or a shifted offset
// shows up. The final check on byte 4 is needed because an encoder and a reader that were both
// big-endian would still agree with each other.
TEST(FrameHeader, ReadsEveryFieldLittleEndian) {
    FrameHeaderFields f;
    f.frameLen = 0x04030201;
    f.frameType = 0x55;
    f.frameId = 0x0D0C0B0A;
    f.absTime = 0x11121314;
    f.dataLen = 0x21222324;
    f.blockNumA = 0x31;
    f.blockNumB = 0x32;
    f.blockSize = 0x4142;
    f.flags = 0x5152;
    const std::vector<std::uint8_t> bytes = EncodeFrameHeader(f);
    const frame::FrameHeader h = frame::ReadFrameHeader(bytes.data());
    EXPECT_EQ(h.uiFrameLen, 0x04030201u);
    EXPECT_EQ(h.ucFrameType, 0x55);
    EXPECT_EQ(h.uiFrameId, 0x0D0C0B0Au);
    EXPECT_EQ(h.uiAbsTime, 0x11121314u);
    EXPECT_EQ(h.uiDataLen, 0x21222324u);
    EXPECT_EQ(h.ucBlockNumA, 0x31);
    EXPECT_EQ(h.ucBlockNumB, 0x32);
    EXPECT_EQ(h.usBlockSize, 0x4142);
    EXPECT_EQ(h.usFlags, 0x5152);
    EXPECT_EQ(bytes[4], 0x01);  // the encoding itself is little-endian
}

TEST(FrameHeader, ShortBufferIsInvalidWithoutBeingRead) {
    // An exactly sized buffer: reading a 32-byte header from it would be
    // caught by the address sanitizer.
    for (std::int64_t size : {0, 1, 31}) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
        EXPECT_FALSE(frame::IsValidFrameHeader(bytes.data(), size)) << size;
    }
    EXPECT_FALSE(frame::IsValidFrameHeader(nullptr, 32));
    // The bytes form a valid header, so only the negative length can cause the refusal.
    EXPECT_FALSE(frame::IsValidFrameHeader(EncodeFrameHeader(Fields(32, 0)).data(), -1));
}

// The two lowest bits must be exactly binary 10 and the other fourteen are ignored: 0xFFFE ends in
// 10 and is encrypted, while 0xFFFF ends in 11 and 0xFFFC in 00.
TEST(FrameHeader, EncryptionStateIsFlagBitsZeroAndOne) {
    const struct {
        std::uint16_t flags;
        bool encrypted;
    } cases[] = {{0x0002, true},  {0x0006, true},  {0xFFFE, true},  {0x8002, true},
                 {0x0000, false}, {0x0001, false}, {0x0003, false}, {0xFFFF, false},
                 {0xFFFC, false}, {0x0004, false}};
    for (const auto& c : cases) {
        FrameHeaderFields f = Fields(32, 0);
        f.flags = c.flags;
        const std::vector<std::uint8_t> bytes = EncodeFrameHeader(f);
        EXPECT_EQ(frame::IsEncryptedFrame(frame::ReadFrameHeader(bytes.data())), c.encrypted)
            << std::hex << c.flags;
    }
}

}  // namespace
