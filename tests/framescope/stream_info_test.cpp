// SA_GetStreamInfo through the built library: the order of its silent
// checks, the record byte for byte, where the absolute time comes from, and
// how much of the record reaches the caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_records.h"
#include "case_name.h"
#include "framebuild.h"
#include "framescope.h"
#include "reports.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using framebuild::Item;
using fstest::FirstDifference;
using fstest::PutLe32;

// Fills every output buffer before a call. Comparing the whole buffer afterwards shows stray
// writes as well as wrong ones, because a byte the query leaves alone still reads A5.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::uint16_t kTag0001 = 0x0001;
constexpr std::uint16_t kTagTime = 0xFED3;
// Differs from the times the tests put into items (0, 100 and 3600), so the value in the record
// tells which source the query took it from.
constexpr std::uint32_t kHeaderTime = 777;
// Larger than the 28-byte record, so 72 sentinel bytes stand behind it. It is also the largest
// positive output length tested, which keeps a copy of that length inside the buffer.
constexpr std::size_t kOutSize = 100;

// The header fields that can show up in the record. The frame id is set too, but ExpectedRecord
// has no place for it.
framebuild::FrameOptions HeaderValues() {
    framebuild::FrameOptions options;
    options.frameType = 0xF1;  // top bit set: widened with zeros
    options.frameId = 0x01020304;
    options.absTime = kHeaderTime;
    return options;
}

Bytes UserDataSei(const std::vector<Item>& items, Codec codec = Codec::H264) {
    return framebuild::MakeUserDataSei(codec, framebuild::MakeContainer(items));
}

// Wraps the items step by step: container, SEI, access unit, frame. The codec goes to both the SEI
// and the access unit, so that the two agree on one form.
Bytes FrameWith(const std::vector<Item>& items, Codec codec = Codec::H264) {
    return framebuild::MakeFrame(framebuild::MakeAccessUnit(codec, UserDataSei(items, codec)),
                                 HeaderValues());
}

Bytes TimeItem(std::uint32_t seconds) { return framebuild::TimeItemData(seconds); }

// The 28 bytes the query should give, in their little-endian layout.
Bytes ExpectedRecord(std::uint32_t word0, std::uint32_t word2, std::uint32_t word4,
                     std::uint32_t absTime, std::uint32_t frameType) {
    // The record's order is not that of the parameters: word2 and word4 come first and word0 lands
    // near the end. With the default stream header, 5 is at offset 0, 0xFFFF at 4 and 0x1234 at
    // 20. The six values and the reserved word fill 7 x 4 = 28 bytes.
    Bytes record(28);
    PutLe32(record, 0, word2);
    PutLe32(record, 4, word4);
    PutLe32(record, 8, absTime);
    PutLe32(record, 12, frameType);
    PutLe32(record, 16, 1);  // uiFlag
    PutLe32(record, 20, word0);
    PutLe32(record, 24, 0);  // uiReserved
    return record;
}

// The stream header on the heap with exactly 88 bytes, so that a read past
// them is caught by the address sanitizer.
Bytes StreamHeader(std::uint16_t word0 = 0x1234, std::uint16_t word2 = 5,
                   std::uint16_t word4 = 0xFFFF) {
    Bytes head = framebuild::MakeStreamHeader(word0, word2, word4, 0xEE);
    head.shrink_to_fit();
    return head;
}

// Base of the plain and the parameterised tests alike, so the check for silence in TearDown
// applies to every row of the tables below as well.
class StreamInfo : public testing::Test {
  protected:
    // The recording outlives a single test. Without this reset, TearDown could count logging calls
    // made before this test began.
    void SetUp() override { fstest::ResetReports(); }
    // Every path of this query is silent: not one logging call.
    void TearDown() override { EXPECT_EQ(corelog_recording_count(), 0); }

    // Runs the query into a sentinel-filled buffer and returns that buffer.
    static Bytes Run(const Bytes& frame, std::int32_t expectedCode = SA_OK,
                     std::int32_t outLen = 28) {
        // The stream header always has the default values here, so only the frame and the output
        // length vary. The fourth argument is 0; Checks passes 0x5EED and expects the same kind of
        // record, so it must not influence the result.
        const Bytes head = StreamHeader();
        Bytes out(kOutSize, kSentinel);
        EXPECT_EQ(SA_GetStreamInfo(head.data(), 88, frame.data(), 0, out.data(), outLen),
                  expectedCode);
        return out;
    }

    // The uiAbsTime of a successful query.
    static std::uint32_t AbsTimeOf(const Bytes& frame) {
        // Run expects SA_OK. Should the query fail, that expectation reports it and the value
        // built below is just the sentinel, 0xA5A5A5A5.
        const Bytes out = Run(frame);
        // Bytes 8 to 11, lowest first: 10 0E 00 00 gives 16 + 14 * 256 = 3600. Each byte is
        // widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80 or more
        // would be shifted into the sign bit.
        return std::uint32_t{out[8]} | std::uint32_t{out[9]} << 8 | std::uint32_t{out[10]} << 16 |
               std::uint32_t{out[11]} << 24;
    }
};

// ---------------------------------------------------------------------------
// Checks: order and codes; nothing written, nothing logged.

struct OrderCase {
    const char* name;
    bool nullOut;
    bool nullFrame;
    bool badHeader;
    bool nullStreamHead;
    std::uint32_t streamHeadLen;
    std::int32_t code;
};

// googletest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of the struct's raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Most of these rows break several conditions at once, and the code then shows which check runs
// first. A bad frame header with a stream header length of 87 must give -3, not -5, so the frame
// is checked before the stream header. The last two rows fix the accepted lengths: 88 is enough,
// and the length is unsigned, so all bits set is merely large.
const OrderCase kOrderCases[] = {
    {"null out wins over everything", true, true, true, true, 0, -1},
    {"null out with a good frame", true, false, false, false, 88, -1},
    {"null frame wins over the stream header", false, true, false, true, 0, -2},
    {"null frame", false, true, false, false, 88, -2},
    {"bad header wins over a null stream header", false, false, true, true, 88, -3},
    {"bad header wins over a short stream header", false, false, true, false, 87, -3},
    {"null stream header wins over its length", false, false, false, true, 0, -4},
    {"null stream header", false, false, false, true, 88, -4},
    {"stream header of 87 bytes", false, false, false, false, 87, -5},
    {"stream header of 0 bytes", false, false, false, false, 0, -5},
    {"stream header of 88 bytes", false, false, false, false, 88, SA_OK},
    {"stream header length all bits set", false, false, false, false, 0xFFFFFFFFu, SA_OK},
};

class Checks : public StreamInfo, public testing::WithParamInterface<OrderCase> {};

TEST_P(Checks, FirstFailedCheckDecidesSilently) {
    const OrderCase& c = GetParam();
    Bytes frame = FrameWith({{kTagTime, TimeItem(3600)}});
    // Byte 4 belongs to uiFrameLen. Flipping one bit makes it disagree with the other lengths in
    // the header, while the buffer itself keeps its size.
    if (c.badHeader) frame[4] ^= 1;
    const Bytes head = StreamHeader();
    Bytes out(kOutSize, kSentinel);
    // Starts as the untouched buffer. Only a successful row lays a record over it, so the
    // comparison at the end demands that every refused call wrote nothing.
    Bytes expected = out;
    if (c.code == SA_OK) {
        const Bytes record = ExpectedRecord(0x1234, 5, 0xFFFF, 3600, 0xF1);
        std::copy(record.begin(), record.end(), expected.begin());
    }

    // The buffer behind head has exactly 88 bytes even in the row that claims 0xFFFFFFFF, so a
    // query that trusted the claimed length would read out of bounds.
    EXPECT_EQ(SA_GetStreamInfo(c.nullStreamHead ? nullptr : head.data(), c.streamHeadLen,
                               c.nullFrame ? nullptr : frame.data(), 0x5EED,
                               c.nullOut ? nullptr : out.data(), 28),
              c.code);

    EXPECT_EQ(FirstDifference(out, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Checks, testing::ValuesIn(kOrderCases), fstest::CaseName());

// ---------------------------------------------------------------------------
// The record.

TEST_F(StreamInfo, WidensTheStreamHeaderValuesWithZeros) {
    // There is no time item in this frame, so the expected time is the header's 777.
    const Bytes frame = FrameWith({{kTag0001, {1, 2, 3}}});
    // Values on both sides of the 16-bit sign boundary. If 0x8000 were sign-extended, the record
    // would hold 0xFFFF8000 instead of 0x00008000.
    struct {
        std::uint16_t word0, word2, word4;
    } cases[] = {{0x1234, 5, 0xFFFF}, {0xFFFF, 0x8000, 0}, {0, 0x7FFF, 0x8001}};
    for (const auto& c : cases) {
        const Bytes head = StreamHeader(c.word0, c.word2, c.word4);
        Bytes out(kOutSize, kSentinel);
        Bytes expected = out;
        const Bytes record = ExpectedRecord(c.word0, c.word2, c.word4, kHeaderTime, 0xF1);
        std::copy(record.begin(), record.end(), expected.begin());
        EXPECT_EQ(SA_GetStreamInfo(head.data(), 88, frame.data(), 0, out.data(), 28), SA_OK);
        EXPECT_EQ(FirstDifference(out, expected), "")
            << c.word0 << " " << c.word2 << " " << c.word4;
    }
}

// ---------------------------------------------------------------------------
// Where uiAbsTime comes from.

// The frame data without user data, ready for an SEI in its blocks.
Bytes FrameWithSeiInBlocks(const Bytes& seiTail, const Bytes& seiHead = {}) {
    // The single block is made exactly as long as seiTail, and the copy below overwrites the last
    // bytes of the finished frame, which are that block. seiHead goes to the end of the data,
    // directly in front of the block, so the two parts are adjacent in memory. The block size has
    // 16 bits, so seiTail must be shorter than 64 KiB.
    Bytes data = framebuild::MakeAccessUnit(Codec::H264, {}, 64);
    data.insert(data.end(), seiHead.begin(), seiHead.end());
    framebuild::FrameOptions options = HeaderValues();
    options.blockNumA = 1;
    options.blockSize = static_cast<std::uint16_t>(seiTail.size());
    Bytes frame = framebuild::MakeFrame(data, options);
    std::copy(seiTail.begin(), seiTail.end(), frame.end() - static_cast<long>(seiTail.size()));
    return frame;
}

struct TimeCase {
    const char* name;
    // A builder rather than a finished frame: the table stores only the function, and the frame is
    // made inside the test that runs the row.
    std::function<Bytes()> frame;
    std::uint32_t absTime;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

const TimeCase kTimeCases[] = {
    {"time item overrides header time",
     [] {
         return FrameWith({{kTagTime, TimeItem(3600)}});
     },
     3600},
    {"time item among others",
     [] {
         return FrameWith({{kTag0001, {1, 2}}, {kTagTime, TimeItem(3600)}, {0xFED9, {3}}});
     },
     3600},
    {"time item with count 0",
     [] {
         // A time of 0 counts as no time at all, so the header's value stays.
         return FrameWith({{kTagTime, TimeItem(0)}});
     },
     kHeaderTime},
    {"no user data",
     [] {
         return framebuild::MakeFrame(framebuild::MakeAccessUnit(Codec::H264, {}), HeaderValues());
     },
     kHeaderTime},
    {"user data without time item",
     [] {
         return FrameWith({{kTag0001, {1, 2, 3}}});
     },
     kHeaderTime},
    {"h265 form",
     [] {
         // The query looks for the H.264 form only. An H.265 SEI is passed over without an error
         // and the header's time is used.
         return FrameWith({{kTagTime, TimeItem(3600)}}, Codec::H265);
     },
     kHeaderTime},
    {"two time items the later decides",
     [] {
         return FrameWith({{kTagTime, TimeItem(100)}, {kTagTime, TimeItem(3600)}});
     },
     3600},
    {"two time items the later is 0",
     [] {
         // The later item replaces the earlier one even when it is 0, and only then is the
         // header's time taken. The result is therefore 777 and not the 3600 of the first item.
         return FrameWith({{kTagTime, TimeItem(3600)}, {kTagTime, TimeItem(0)}});
     },
     kHeaderTime},
    {"data length 0 with the sei in a block",
     [] {
         // With no data, the block begins at offset 32, right behind the header, where data would
         // otherwise start. A search that ignored the data length of 0 would find this SEI and
         // return 3600.
         const Bytes sei = UserDataSei({{kTagTime, TimeItem(3600)}});
         framebuild::FrameOptions options = HeaderValues();
         options.blockNumB = 1;
         options.blockSize = static_cast<std::uint16_t>(sei.size());
         Bytes frame = framebuild::MakeFrame({}, options);
         std::copy(sei.begin(), sei.end(), frame.begin() + 32);
         return frame;
     },
     kHeaderTime},
    {"sei only in the extension blocks",
     [] {
         return FrameWithSeiInBlocks(UserDataSei({{kTagTime, TimeItem(3600)}}));
     },
     kHeaderTime},
    {"marker split between data and blocks",
     [] {
         // Three bytes of the marker end the data and the rest begins the block. In memory the
         // marker is whole, so it goes unnoticed only if the search stops at the end of the data.
         const Bytes sei = UserDataSei({{kTagTime, TimeItem(3600)}});
         return FrameWithSeiInBlocks(Bytes(sei.begin() + 3, sei.end()),
                                     Bytes(sei.begin(), sei.begin() + 3));
     },
     kHeaderTime},
};

class AbsTime : public StreamInfo, public testing::WithParamInterface<TimeCase> {};

TEST_P(AbsTime, ComesFromTheTimeItemWhenNotZero) {
    const Bytes frame = GetParam().frame();
    EXPECT_EQ(AbsTimeOf(frame), GetParam().absTime);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbsTime, testing::ValuesIn(kTimeCases), fstest::CaseName());

TEST_F(StreamInfo, ReadsNoMoreOfTheFrameThanHeaderAndData) {
    // Frames whose extension blocks are not in the caller's buffer: the query
    // reads 32 + uiDataLen bytes only (exactly sized for the sanitizer). The
    // frame without user data makes the marker search run to its end.
    framebuild::FrameOptions options = HeaderValues();
    // The header announces two blocks of 100 bytes, which the resize below then cuts away. The
    // header still counts them, so anything that reads up to uiFrameLen runs past the buffer.
    options.blockNumA = 2;
    options.blockSize = 100;
    const struct {
        Bytes data;
        std::uint32_t absTime;
    } cases[] = {
        {framebuild::MakeAccessUnit(Codec::H264, UserDataSei({{kTagTime, TimeItem(3600)}})), 3600},
        {framebuild::MakeAccessUnit(Codec::H264, {}), kHeaderTime},
    };
    for (const auto& c : cases) {
        Bytes frame = framebuild::MakeFrame(c.data, options);
        frame.resize(32 + c.data.size());
        frame.shrink_to_fit();
        EXPECT_EQ(AbsTimeOf(frame), c.absTime);
    }
}

// ---------------------------------------------------------------------------
// How much of the record is copied: an unsigned count, at most 28 bytes.

TEST_F(StreamInfo, CopiesAtMostTheRecordIntoTheCallersLength) {
    const Bytes frame = FrameWith({{kTagTime, TimeItem(3600)}});
    const Bytes record = ExpectedRecord(0x1234, 5, 0xFFFF, 3600, 0xF1);
    // The length is taken as unsigned and capped at 28: -1 becomes 0xFFFFFFFF and INT32_MIN
    // 0x80000000, and both copy the whole record. A length may end inside a field. With 27, the
    // last byte of uiReserved stays A5 where a full copy would have put 00.
    struct {
        std::int32_t outLen;
        std::size_t copied;
    } cases[] = {{0, 0},   {1, 1},    {12, 12}, {27, 27},
                 {28, 28}, {100, 28}, {-1, 28}, {INT32_MIN, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outLen);
        const Bytes out = Run(frame, SA_OK, c.outLen);
        Bytes expected(kOutSize, kSentinel);
        std::copy(record.begin(), record.begin() + static_cast<long>(c.copied), expected.begin());
        EXPECT_EQ(FirstDifference(out, expected), "");
    }
}

}  // namespace
