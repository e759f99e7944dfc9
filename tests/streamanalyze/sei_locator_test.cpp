// Finding the user-data SEI message, its payload size and the removal of
// emulation-prevention bytes.
#include "sei_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "find_pattern.h"
#include "parse_harness.h"

namespace {

using satest::Bytes;
using satest::Codec;
using streamanalyze::CopyUnescaped;
using streamanalyze::FindPattern;
using streamanalyze::kAllTags;
using streamanalyze::kTagTime;

// Four start code bytes, the SEI NAL header 0x06 and the payload type 0xF0. The size field follows
// directly after these six bytes.
const Bytes kH264Marker = {0, 0, 0, 1, 0x06, 0xF0};

// A payload that the walk accepts and notifies once: one time item.
Bytes TimeContainer() { return satest::Container({{kTagTime, framebuild::TimeItemData(3600)}}); }

// ---------------------------------------------------------------------------
// FindPattern

struct FindCase {
    std::string name;
    Bytes data;
    // Kept apart from data.size() so that a case can search less than the data holds or hand over
    // a negative length.
    std::int32_t length;  // the searched length handed over
    Bytes pattern;
    // Offset of the first match, or -1 when there is none.
    std::int32_t expected;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindPatternTest : public testing::TestWithParam<FindCase> {};

// The data is passed with its own search length, so the result must depend on that length and not
// on what lies behind it.
TEST_P(FindPatternTest, ReturnsFirstOffsetWithinTheLength) {
    const FindCase& c = GetParam();
    EXPECT_EQ(FindPattern(c.data.data(), c.length, c.pattern.data(),
                          static_cast<std::int32_t>(c.pattern.size())),
              c.expected);
}

// In OverlappingStart the comparison at offset 0 fails on the third byte, and the match begins at
// offset 1, so the search may advance by only one byte after a partial match. LengthBoundsSearch
// holds the pattern at offsets 1 to 3, but a length of 3 ends the search before its last byte.
INSTANTIATE_TEST_SUITE_P(
    Table, FindPatternTest,
    testing::Values(FindCase{"AtOffset0", {0, 0, 3, 9}, 4, {0, 0, 3}, 0},
                    FindCase{"LastByteIsLastSearched", {1, 2, 0, 0, 3}, 5, {0, 0, 3}, 2},
                    FindCase{"FirstOfTwo", {0, 0, 3, 0, 0, 3}, 6, {0, 0, 3}, 0},
                    FindCase{"OverlappingStart", {0, 0, 0, 3}, 4, {0, 0, 3}, 1},
                    FindCase{"Absent", {0, 0, 4, 0, 3}, 5, {0, 0, 3}, -1},
                    FindCase{"LengthBoundsSearch", {1, 0, 0, 3}, 3, {0, 0, 3}, -1},
                    FindCase{"ShorterThanPattern", {0, 0}, 2, {0, 0, 3}, -1},
                    FindCase{"NegativeLength", {0, 0, 3}, -1, {0, 0, 3}, -1}),
    fstest::CaseName{});

// ---------------------------------------------------------------------------
// CopyUnescaped: exactly S bytes written, S plus one per dropped byte read.
// The source vector holds exactly the listed raw bytes, so a read past them
// is an out-of-bounds read under the address sanitizer.

struct UnescapeCase {
    std::string name;
    // The number of payload bytes wanted after the drops, called S in the checks, not the number
    // of raw bytes.
    std::int32_t size;
    Bytes raw;
    Bytes payload;      // expected at the start of the destination
    std::int32_t read;  // expected result: raw bytes spanned, or -1
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class CopyUnescapedTest : public testing::TestWithParam<UnescapeCase> {};

// Surrounds the result with sentinels: the first S bytes must equal the payload, and the rest of
// the destination must be untouched.
TEST_P(CopyUnescapedTest, WritesExactlySBytes) {
    const UnescapeCase& c = GetParam();
    std::uint8_t dst[streamanalyze::kUserDataBufferSize];
    std::fill(std::begin(dst), std::end(dst), satest::kSentinel);
    const Bytes src = c.raw;  // a heap block of exactly the raw length
    EXPECT_EQ(CopyUnescaped(src.data(), static_cast<std::int32_t>(src.size()), dst, c.size),
              c.read);
    // After a refusal the contents of the destination are left open, so only the result is
    // checked.
    if (c.read < 0) return;
    EXPECT_EQ(Bytes(dst, dst + c.size), c.payload);
    EXPECT_TRUE(std::all_of(dst + c.size, std::end(dst), [](std::uint8_t b) {
        return b == satest::kSentinel;
    })) << "bytes written past S";
}

constexpr std::uint8_t x = 0x7E;  // any byte

// The raw window starts at S bytes and grows by one for each dropped 3. TwoDrops wants 5 bytes and
// so spans 7. In SecondThreeOutsideGrownWindow the window of 4 grows to 5, and the second 3 at
// index 5 stays unread. RawRunsPastSource needs 7 raw bytes but has 6, which gives -1.
// SizeAboveBuffer is refused although 1100 source bytes are there.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyUnescapedTest,
    testing::Values(UnescapeCase{"TwoDrops", 5, {0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}, 7},
                    UnescapeCase{"DroppedBeforeThree", 3, {0, 0, 3, 3}, {0, 0, 3}, 4},
                    UnescapeCase{"DroppedWhateverFollows", 3, {0, 0, 3, 0xFF}, {0, 0, 0xFF}, 4},
                    UnescapeCase{"ThreeZeros", 4, {0, 0, 0, 3, x}, {0, 0, 0, x}, 5},
                    UnescapeCase{"ThreeOutsideWindow", 2, {0, 0, 3}, {0, 0}, 2},
                    UnescapeCase{
                        "SecondThreeOutsideGrownWindow", 4, {0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}, 5},
                    UnescapeCase{"NoEscape", 3, {1, 2, 3, 4}, {1, 2, 3}, 3},
                    UnescapeCase{"Empty", 0, {}, {}, 0},
                    UnescapeCase{"RawRunsPastSource", 5, {0, 0, 3, 0, 0, 3}, {}, -1},
                    UnescapeCase{"SizeAboveSource", 4, {1, 2, 3}, {}, -1},
                    UnescapeCase{"SizeAboveBuffer", 1025, Bytes(1100, 1), {}, -1}),
    fstest::CaseName{});

// ---------------------------------------------------------------------------
// The payload size field, through the parser: a container of exactly the
// coded size is accepted and its item notified.

struct SizeFieldCase {
    std::string name;
    // Written in front of the payload as it stands, so it can disagree with the real container
    // size.
    Bytes sizeField;
    std::size_t containerSize;  // bytes of the container that follows
    std::int32_t expected;
};

void PrintTo(const SizeFieldCase& c, std::ostream* os) { *os << c.name; }

class SizeFieldTest : public satest::WithCleanLog<testing::TestWithParam<SizeFieldCase>> {};

// An accepted container must give exactly one callback with the full item data, and a refused one
// none. Refusals at this level return -1 without a report.
TEST_P(SizeFieldTest, AcceptsSizesUpTo1024) {
    const SizeFieldCase& c = GetParam();
    // One 0xFEDA item fills the container to its size.
    const Bytes container =
        satest::Container({{streamanalyze::kTagFEDA, satest::Counting(c.containerSize - 12)}});
    // Confirms the twelve bytes of overhead; if the container format changes, this fails before
    // the size cases can mislead.
    ASSERT_EQ(container.size(), c.containerSize);
    const Bytes frameData = satest::SeiWithSizeField(Codec::H264, c.sizeField, container);
    satest::Recorder recorder;
    EXPECT_EQ(satest::Parse(satest::MakeParam(kAllTags, &recorder), frameData, nullptr),
              c.expected);
    // Must stop the test on a mismatch, since the first call is indexed next.
    ASSERT_EQ(recorder.calls.size(), c.expected == 0 ? 1u : 0u);
    if (c.expected == 0) {
        EXPECT_EQ(recorder.calls[0].iDataLen, static_cast<std::int32_t>(c.containerSize - 12));
    }
    satest::ExpectNoLogCall();
}

// Each 0xFF adds 255 and the first other byte ends the field: FF 05 is 260, and four FF with 04 is
// 1020 + 4 = 1024, the largest size accepted. One more is refused, and FiveFF has already reached
// 1275. In the last row 15 bytes are announced for a container of 16, so the container claims more
// than its payload.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeFieldTest,
    testing::Values(SizeFieldCase{"OneByte16", {0x10}, 16, 0},
                    SizeFieldCase{"TwoBytes255", {0xFF, 0x00}, 255, 0},
                    SizeFieldCase{"TwoBytes260", {0xFF, 0x05}, 260, 0},
                    SizeFieldCase{"FiveBytes1024", {0xFF, 0xFF, 0xFF, 0xFF, 0x04}, 1024, 0},
                    SizeFieldCase{"FiveBytes1025", {0xFF, 0xFF, 0xFF, 0xFF, 0x05}, 1025, -1},
                    SizeFieldCase{"FiveFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1024, -1},
                    SizeFieldCase{"SizeSmallerThanContainer", {0x0F}, 16, -1}),
    fstest::CaseName{});

TEST(SizeFieldTest, EmptyPayloadIsRefused) {
    // A plain TEST does not run the fixture's SetUp, so it has to clear the log itself; otherwise
    // calls left by an earlier test would fail the last check.
    corelog_recording_reset();
    satest::Recorder recorder;
    // The coded size is zero, and only the trailing-bits byte follows it.
    const Bytes frameData = satest::SeiWithSizeField(Codec::H264, {0x00}, {});
    EXPECT_EQ(satest::Parse(satest::MakeParam(kAllTags, &recorder), frameData, nullptr), -1);
    EXPECT_TRUE(recorder.calls.empty());
    satest::ExpectNoLogCall();
}

// ---------------------------------------------------------------------------
// The marker: start code, NAL header and payload type must all match.

struct MarkerCase {
    std::string name;
    // Differs from row to row in the marker alone; the size field, container and trailing byte
    // that follow are good each time, so the marker decides the result.
    Bytes prefix;  // what stands in front of the size field
    std::int32_t videoType;
    std::int32_t expected;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerTest : public satest::WithCleanLog<testing::TestWithParam<MarkerCase>> {};

// A marker that is not found gives -1, no callback and no report, since a frame without user data
// is not treated as an error worth logging.
TEST_P(MarkerTest, OnlyTheExactMarkerIsFound) {
    const MarkerCase& c = GetParam();
    const Bytes container = TimeContainer();
    Bytes frameData = c.prefix;
    // The size counts the container before escaping. A single byte can code it only while the
    // container is shorter than 255 bytes.
    frameData.push_back(static_cast<std::uint8_t>(container.size()));
    const Bytes escaped = framebuild::Escape(container);
    frameData.insert(frameData.end(), escaped.begin(), escaped.end());
    frameData.push_back(0x80);

    satest::Recorder recorder;
    const auto param = satest::MakeParam(kAllTags, &recorder, nullptr, c.videoType);
    EXPECT_EQ(satest::Parse(param, frameData, nullptr), c.expected);
    EXPECT_EQ(recorder.calls.size(), c.expected == 0 ? 1u : 0u);
    satest::ExpectNoLogCall();
}

// Types 21 and 22 select the H.264 marker and 23 the H.265 one. The refused rows stay close to a
// valid marker: 0x26, 0x46 and 0x66 still have NAL type 6 and differ only in nal_ref_idc, while
// 0x50 is the H.265 suffix SEI instead of the prefix SEI 0x4E.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerTest,
    testing::Values(MarkerCase{"H264AtOffset0", {0, 0, 0, 1, 0x06, 0xF0}, 21, 0},
                    MarkerCase{"H264Alternative22", {0, 0, 0, 1, 0x06, 0xF0}, 22, 0},
                    MarkerCase{"H265AtOffset0", {0, 0, 0, 1, 0x4E, 0x01, 0xF0}, 23, 0},
                    MarkerCase{"ThreeByteStartCode", {0x09, 0, 0, 1, 0x06, 0xF0}, 21, -1},
                    MarkerCase{"NalRefIdc1", {0, 0, 0, 1, 0x26, 0xF0}, 21, -1},
                    MarkerCase{"NalRefIdc2", {0, 0, 0, 1, 0x46, 0xF0}, 21, -1},
                    MarkerCase{"NalRefIdc3", {0, 0, 0, 1, 0x66, 0xF0}, 21, -1},
                    MarkerCase{"H264OtherPayloadType", {0, 0, 0, 1, 0x06, 0x05}, 21, -1},
                    MarkerCase{"H265SuffixSei", {0, 0, 0, 1, 0x50, 0x01, 0xF0}, 23, -1},
                    MarkerCase{"H265TemporalId2", {0, 0, 0, 1, 0x4E, 0x02, 0xF0}, 23, -1},
                    MarkerCase{"H265OtherPayloadType", {0, 0, 0, 1, 0x4E, 0x01, 0x05}, 23, -1},
                    MarkerCase{"H264FrameAsH265", {0, 0, 0, 1, 0x06, 0xF0}, 23, -1},
                    MarkerCase{"H265FrameAsH264", {0, 0, 0, 1, 0x4E, 0x01, 0xF0}, 21, -1}),
    fstest::CaseName{});

class LocatorTest : public satest::WithCleanLog<> {};

// Runs a complete access unit for each codec, where the marker tests above use a bare SEI unit.
TEST_F(LocatorTest, FindsTheSeiInsideAnAccessUnit) {
    for (const Codec codec : {Codec::H264, Codec::H265}) {
        // A fresh recorder per codec keeps the expected number of calls at one.
        satest::Recorder recorder;
        const auto param =
            satest::MakeParam(kAllTags, &recorder, nullptr, codec == Codec::H264 ? 21 : 23);
        EXPECT_EQ(satest::Parse(param, satest::FrameDataWith(TimeContainer(), codec), nullptr), 0);
        EXPECT_EQ(recorder.calls.size(), 1u);
    }
    satest::ExpectNoLogCall();
}

// When the payload behind the first marker is refused, the parse ends with -1. It does not go on
// to the second unit, although that one would be accepted.
TEST_F(LocatorTest, OnlyTheFirstMarkerCounts) {
    Bytes refused = TimeContainer();
    refused[0] = 'v';  // fails the container test
    Bytes frameData = framebuild::MakeUserDataSei(Codec::H264, refused);
    const Bytes good = framebuild::MakeUserDataSei(Codec::H264, TimeContainer());
    frameData.insert(frameData.end(), good.begin(), good.end());
    satest::Recorder recorder;
    EXPECT_EQ(satest::Parse(satest::MakeParam(kAllTags, &recorder), frameData, nullptr), -1);
    EXPECT_TRUE(recorder.calls.empty());
    satest::ExpectNoLogCall();
}

TEST_F(LocatorTest, NegativeOrShortLengthFindsNothing) {
    const Bytes frameData = satest::FrameDataWith(TimeContainer());
    satest::Recorder recorder;
    const auto param = satest::MakeParam(kAllTags, &recorder);
    // The frame data is valid throughout, so only the length can cause the refusal. Five is one
    // byte short of the marker, and INT32_MIN would overflow if a pattern length were subtracted
    // from it.
    for (const std::int32_t length : {-1, INT32_MIN, 0, 5}) {
        EXPECT_EQ(streamanalyze::ParseUserData(&param, frameData.data(), length, nullptr, 0), -1)
            << length;
    }
    // Here the vector itself ends after five bytes, so reading a sixth would leave its contents.
    const Bytes partialMarker(kH264Marker.begin(), kH264Marker.begin() + 5);
    EXPECT_EQ(satest::Parse(param, partialMarker, nullptr), -1);
    EXPECT_TRUE(recorder.calls.empty());
    satest::ExpectNoLogCall();
}

// ---------------------------------------------------------------------------
// Frame data that ends inside the size field or the raw payload. Each vector
// holds exactly the stated bytes.

class TruncationTest : public satest::WithCleanLog<> {
  protected:
    // Marker, size field and escaped payload, and nothing after.
    static Bytes ExactSei(const Bytes& payload) {
        // Trailing bits are left out, which makes the last byte of the vector the last byte of the
        // raw payload. Cutting a single byte then already damages the payload.
        return satest::SeiWithSizeField(
            Codec::H264, framebuild::EncodeSeiSize(static_cast<std::uint32_t>(payload.size())),
            payload, false);
    }

    // Parses a copy that holds just the first `length` bytes, so a read beyond the cut is out of
    // the vector's bounds instead of quietly finding the rest. `length` must not exceed
    // data.size().
    std::int32_t ParseFirst(const Bytes& data, std::size_t length, satest::Recorder& recorder) {
        const Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        return satest::Parse(satest::MakeParam(kAllTags, &recorder), cut, nullptr);
    }
};

// In each case the data ends while a size byte is still due: right after the marker, or after an
// 0xFF that calls for another byte.
TEST_F(TruncationTest, SizeFieldPastTheDataIsRefused) {
    for (const Bytes& sizeBytes : {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        Bytes data = kH264Marker;
        data.insert(data.end(), sizeBytes.begin(), sizeBytes.end());
        satest::Recorder recorder;
        EXPECT_EQ(ParseFirst(data, data.size(), recorder), -1) << sizeBytes.size();
    }
    satest::ExpectNoLogCall();
}

// The raw payload is longer than the coded size when bytes were inserted for escaping, so the
// bounds check has to count those too.
TEST_F(TruncationTest, RawPayloadMustLieWithinTheData) {
    // Count 0 gives zero bytes: the raw payload carries emulation prevention.
    const Bytes container = satest::Container({{kTagTime, framebuild::TimeItemData(0)}});
    const Bytes data = ExactSei(container);
    // Six marker bytes and one size byte, which holds because this container is shorter than 255
    // bytes.
    const std::size_t headerLen = kH264Marker.size() + 1;
    // Without at least one inserted byte, the second cut below would be the complete data and
    // would rightly be accepted.
    ASSERT_GT(data.size(), headerLen + container.size()) << "no byte dropped";

    satest::Recorder whole;
    // The uncut data has to pass first, so that the refusals below can come only from the cut.
    EXPECT_EQ(ParseFirst(data, data.size(), whole), 0);
    ASSERT_EQ(whole.calls.size(), 1u);
    EXPECT_EQ(whole.calls[0].data, Bytes(4, 0));

    // The cuts leave out the last raw byte, then all raw bytes beyond the coded size, then the
    // entire payload. The second has as many bytes as the size field states but still too few once
    // the inserted ones are dropped.
    for (const std::size_t length : {data.size() - 1, headerLen + container.size(), headerLen}) {
        satest::Recorder recorder;
        EXPECT_EQ(ParseFirst(data, length, recorder), -1) << length;
        EXPECT_TRUE(recorder.calls.empty());
    }
    satest::ExpectNoLogCall();
}

// ---------------------------------------------------------------------------
// The codec type selects the marker; any other value is reported.

class VideoTypeTest : public satest::WithCleanLog<testing::TestWithParam<std::int32_t>> {};

// An unknown type is logged, unlike a marker that is not found. The second input holds no marker,
// so the report must not depend on what the frame data contains.
TEST_P(VideoTypeTest, UnknownTypeIsReportedWithEmptyMessage) {
    for (const Bytes& frameData : {satest::FrameDataWith(TimeContainer()), Bytes{1, 2, 3}}) {
        satest::Recorder recorder;
        const auto param = satest::MakeParam(kAllTags, &recorder, nullptr, GetParam());
        EXPECT_EQ(satest::Parse(param, frameData, nullptr), -1);
        EXPECT_TRUE(recorder.calls.empty());
        satest::ExpectOneReport("");
    }
}

// 20 and 24 lie directly outside the accepted range of 21 to 23.
INSTANTIATE_TEST_SUITE_P(Table, VideoTypeTest, testing::Values(0, 20, 24, -1));

}  // namespace
