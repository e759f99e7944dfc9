// The search for the next frame after a damaged place, on bytes built here:
// which positions it takes for a frame, which it passes over, and where it
// asks for more of the file.
#include "reading/resync.h"

#include <gtest/gtest.h>

#include <random>

#include "case_name.h"
#include "framebuild.h"

namespace {

using framebuild::Bytes;
using fstool::resync::FindFrame;
using fstool::resync::LastFrame;
using fstool::resync::Verdict;

constexpr std::uint32_t kLastId = 500;
constexpr std::uint32_t kLastTime = 1700000000;
constexpr LastFrame kLast{kLastId, kLastTime};

Bytes VideoFrame(std::uint32_t id, std::uint32_t time, std::size_t sliceBytes = 80) {
    framebuild::FrameOptions options;
    options.frameId = id;
    options.absTime = time;
    return framebuild::MakeFrame(
        framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, sliceBytes), options);
}

Bytes Encrypted(Bytes frame) {
    const std::uint8_t key[] = {'k', 'e', 'y'};
    framebuild::EncryptFrame(frame, key);
    return frame;
}

// A header by the rule with ids that continue, over data that is no
// Annex B stream.
Bytes FakeFrame(std::uint32_t id) {
    framebuild::FrameOptions options;
    options.frameId = id;
    options.absTime = kLastTime;
    return framebuild::MakeFrame(Bytes(200, 0x55), options);
}

Bytes Random(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct SearchCase {
    const char* name;
    Bytes bytes;
    bool atEnd;
    bool lastKnown;
    Verdict verdict;
    std::size_t position;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class FindFrameTest : public testing::TestWithParam<SearchCase> {};

TEST_P(FindFrameTest, StopsWhereExpected) {
    const SearchCase& c = GetParam();
    const std::optional<LastFrame> last = c.lastKnown ? std::optional(kLast) : std::nullopt;
    // The search begins past the damaged byte, as the reader's does.
    const fstool::resync::SearchResult result = FindFrame(c.bytes, c.atEnd, last, 1);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(result.position, c.position);
}

const Bytes kNext = VideoFrame(kLastId + 1, kLastTime);
const Bytes kGarbage = Random(5000, 1);
const Bytes kFake = FakeFrame(kLastId + 1);
const Bytes kEncrypted = Encrypted(VideoFrame(kLastId + 1, kLastTime, 200));
// What the id window allows at 0 skipped bytes, and one past it.
const Bytes kFarthest = VideoFrame(kLastId + fstool::resync::kIdStepMargin, kLastTime);
const Bytes kTooFar = VideoFrame(kLastId + fstool::resync::kIdStepMargin + 1, kLastTime);
// Data that begins 00 00 01, as some encoders write the first NAL unit.
const Bytes kThreeByte = [] {
    framebuild::FrameOptions options;
    options.frameId = kLastId + 1;
    options.absTime = kLastTime;
    Bytes data = framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, 80);
    data.erase(data.begin());  // 00 00 00 01 -> 00 00 01
    return framebuild::MakeFrame(data, options);
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFrameTest,
    testing::Values(
        SearchCase{"frame_at_start", kNext, true, true, Verdict::Frame, 0},
        SearchCase{"after_random_bytes", Join({kGarbage, kNext}), true, true, Verdict::Frame, 5000},
        SearchCase{"after_zeros", Join({Bytes(3000, 0), kNext}), true, true, Verdict::Frame, 3000},
        SearchCase{"small_frame_length_at_the_start",
                   Join({Bytes{0, 0, 0, 0, 1}, Bytes(40, 0), kNext}), true, true, Verdict::Frame,
                   45},
        SearchCase{"fake_header_without_start_code_passed_over",
                   Join({kGarbage, kFake, kGarbage, kNext}), true, true, Verdict::Frame,
                   10000 + kFake.size()},
        SearchCase{"frame_of_another_recording_passed_over", Join({VideoFrame(7, 1000), kNext}),
                   true, true, Verdict::Frame, kNext.size()},
        SearchCase{"without_a_last_frame_any_frame_will_do", Join({kGarbage, VideoFrame(7, 1000)}),
                   true, false, Verdict::Frame, 5000},
        SearchCase{"same_id_again_passed_over", Join({VideoFrame(kLastId, kLastTime), kNext}), true,
                   true, Verdict::Frame, kNext.size()},
        // A frame that continues the last one needs no frame after it.
        SearchCase{"time_a_minute_back", Join({VideoFrame(kLastId + 1, kLastTime - 60), kGarbage}),
                   true, true, Verdict::Frame, 0},
        SearchCase{"time_a_day_ahead", Join({VideoFrame(kLastId + 1, kLastTime + 86400), kGarbage}),
                   true, true, Verdict::Frame, 0},
        SearchCase{"id_at_the_edge_of_the_window", Join({kFarthest, kGarbage}), true, true,
                   Verdict::Frame, 0},
        SearchCase{"three_byte_start_code", Join({kGarbage, kThreeByte}), true, true,
                   Verdict::Frame, 5000},
        SearchCase{"encrypted_before_a_header", Join({kGarbage, kEncrypted, kNext}), true, true,
                   Verdict::Frame, 5000},
        SearchCase{"encrypted_at_the_end_of_the_file", Join({kGarbage, kEncrypted}), true, true,
                   Verdict::Frame, 5000},
        // The header after it is the last frame's, cut short by the end of
        // the file: a header by the rule all the same.
        SearchCase{"encrypted_before_a_lone_header_at_the_end",
                   Join({kGarbage, kEncrypted, Bytes(kNext.begin(), kNext.begin() + 32)}), true,
                   true, Verdict::Frame, 5000},
        SearchCase{"encrypted_before_32_bytes_of_no_header",
                   Join({kGarbage, kEncrypted, Bytes(32, 0xAA)}), true, true, Verdict::NotFrame,
                   10000 + kEncrypted.size() - 5000 + 32},
        SearchCase{"encrypted_before_garbage_passed_over", Join({kEncrypted, kGarbage, kNext}),
                   true, true, Verdict::Frame, kEncrypted.size() + 5000},
        SearchCase{"frame_cut_by_the_end_of_the_file", Bytes(kNext.begin(), kNext.end() - 1), true,
                   true, Verdict::NotFrame, kNext.size() - 1},
        SearchCase{"frame_cut_by_the_end_of_the_buffer",
                   Join({kGarbage, Bytes(kNext.begin(), kNext.end() - 1)}), false, true,
                   Verdict::NeedMore, 5000},
        // A position is decided once its uiFrameLen's top byte is buffered.
        SearchCase{"bytes_to_the_end_of_the_buffer", Bytes(5000, 0xAA), false, true,
                   Verdict::NeedMore, 5000 - 7},
        // uiFrameLen is at least 32: no position whose bytes 4 to 6 are all
        // zero holds a header.
        SearchCase{"zeros_to_the_end_of_the_buffer", Bytes(5000, 0), false, true, Verdict::NeedMore,
                   5000 - 6},
        SearchCase{"random_bytes_to_the_end_of_the_file", kGarbage, true, true, Verdict::NotFrame,
                   5000},
        SearchCase{"nothing", Bytes{}, true, true, Verdict::NotFrame, 0}),
    fstest::CaseName{});

// How a frame breaks with the last one, at the edges of what continues it.
struct BreakCase {
    const char* name;
    std::uint32_t id;
    std::uint32_t time;
    std::uint64_t skipped;
    LastFrame last;
    fstool::resync::Break kind;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakTest : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, ClassifiesTheStep) {
    const BreakCase& c = GetParam();
    framebuild::FrameHeaderFields header;
    header.frameId = c.id;
    header.absTime = c.time;
    EXPECT_EQ(fstool::resync::BreakOf(c.last, header, c.skipped), c.kind);
}

using fstool::resync::Break;
constexpr std::uint32_t kMargin = fstool::resync::kIdStepMargin;

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakTest,
    testing::Values(
        BreakCase{"next_id", kLastId + 1, kLastTime, 0, kLast, Break::None},
        BreakCase{"id_at_the_edge", kLastId + kMargin, kLastTime, 0, kLast, Break::None},
        BreakCase{"id_past_the_edge", kLastId + kMargin + 1, kLastTime, 0, kLast, Break::IdJump},
        // 32 skipped bytes could have held one more frame.
        BreakCase{"id_past_the_edge_31_skipped", kLastId + kMargin + 1, kLastTime, 31, kLast,
                  Break::IdJump},
        BreakCase{"id_past_the_edge_32_skipped", kLastId + kMargin + 1, kLastTime, 32, kLast,
                  Break::None},
        BreakCase{"same_id", kLastId, kLastTime, 0, kLast, Break::IdRepeated},
        BreakCase{"ids_restart_at_0", 0, kLastTime + 30, 0, kLast, Break::IdRestart},
        BreakCase{"ids_wrap", 3, kLastTime, 0, LastFrame{0xFFFFFFFEu, kLastTime}, Break::None},
        BreakCase{"a_minute_back", kLastId + 1, kLastTime - 60, 0, kLast, Break::None},
        BreakCase{"clock_set_back", kLastId + 1, kLastTime - 61, 0, kLast, Break::TimeBack},
        BreakCase{"a_day_ahead", kLastId + 1, kLastTime + 86400, 0, kLast, Break::None},
        BreakCase{"outage", kLastId + 1, kLastTime + 86401, 0, kLast, Break::TimeAhead}),
    fstest::CaseName{});

// A frame that breaks with the last one is taken when a frame follows it
// (or the file ends with it), and passed over when garbage does or when the
// frame after it is the one that continues the last.
struct BrokenCase {
    const char* name;
    Bytes frame;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFrameTest : public testing::TestWithParam<BrokenCase> {};

Bytes FrameAfter(const Bytes& frame) {
    const framebuild::FrameHeaderFields h = framebuild::DecodeFrameHeader(frame);
    return VideoFrame(h.frameId + 1, h.absTime);
}

TEST_P(BrokenFrameTest, TakenOnTheWordOfTheFrameAfterIt) {
    const Bytes& frame = GetParam().frame;
    const auto find = [](const Bytes& bytes) { return FindFrame(bytes, true, kLast, 0); };
    const fstool::resync::SearchResult confirmed = find(Join({kGarbage, frame, FrameAfter(frame)}));
    EXPECT_EQ(confirmed.verdict, Verdict::Frame);
    EXPECT_EQ(confirmed.position, 5000u);
    const fstool::resync::SearchResult last = find(Join({kGarbage, frame}));
    EXPECT_EQ(last.verdict, Verdict::Frame);
    EXPECT_EQ(last.position, 5000u);
    const Bytes unconfirmed = Join({kGarbage, frame, kGarbage});
    EXPECT_EQ(find(unconfirmed).verdict, Verdict::NotFrame);
    EXPECT_EQ(find(unconfirmed).position, unconfirmed.size());
    const fstool::resync::SearchResult stray = find(Join({kGarbage, frame, kNext}));
    EXPECT_EQ(stray.verdict, Verdict::Frame);
    EXPECT_EQ(stray.position, 5000 + frame.size());
}

// Where the last frame ended, a whole frame with an id out of sequence is
// read, even with the frame that continues the last one right after it: no
// damage is in sight. Past damage the same frame is a stray.
TEST(CheckCandidateTest, AFrameOutOfSequenceWhereTheLastEndedIsRead) {
    const Bytes bytes = Join({VideoFrame(7, 1000), kNext});
    EXPECT_EQ(fstool::resync::CheckCandidate(bytes, true, kLast, 0), Verdict::Frame);
    EXPECT_EQ(fstool::resync::CheckCandidate(bytes, true, kLast, 1), Verdict::NotFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFrameTest,
    testing::Values(BrokenCase{"id_far_ahead", VideoFrame(kLastId + 100000, kLastTime)},
                    BrokenCase{"ids_restart", VideoFrame(0, kLastTime + 40)},
                    BrokenCase{"clock_set_back", VideoFrame(kLastId + 1, kLastTime - 300)},
                    BrokenCase{"outage", VideoFrame(kLastId + 1, kLastTime + 2 * 86400)},
                    BrokenCase{"encrypted_of_another_recording",
                               Encrypted(VideoFrame(7, 1000, 200))}),
    fstest::CaseName{});

struct JoinedCase {
    const char* name;
    Bytes bytes;
    bool atEnd;
    Verdict verdict;
};

void PrintTo(const JoinedCase& c, std::ostream* os) { *os << c.name; }

class JoinedStreamHeaderTest : public testing::TestWithParam<JoinedCase> {};

const Bytes kStreamHeader = framebuild::MakeStreamHeader(1, 21, 25);

TEST_P(JoinedStreamHeaderTest, Decides) {
    const JoinedCase& c = GetParam();
    EXPECT_EQ(fstool::resync::CheckJoinedStreamHeader(c.bytes, c.atEnd, kStreamHeader), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedStreamHeaderTest,
    testing::Values(
        // A new recording's ids and times start afresh.
        JoinedCase{"same_values_then_a_frame", Join({kStreamHeader, VideoFrame(0, 5)}), true,
                   Verdict::Frame},
        JoinedCase{"other_bytes_beyond_the_values_do_not_matter",
                   Join({framebuild::MakeStreamHeader(1, 21, 25, 0x77), VideoFrame(0, 5)}), true,
                   Verdict::Frame},
        JoinedCase{"other_codec", Join({framebuild::MakeStreamHeader(1, 23, 25), VideoFrame(0, 5)}),
                   true, Verdict::Frame},
        JoinedCase{"other_rate", Join({framebuild::MakeStreamHeader(1, 21, 30), VideoFrame(0, 5)}),
                   true, Verdict::Frame},
        JoinedCase{"other_word0", Join({framebuild::MakeStreamHeader(2, 23, 25), VideoFrame(0, 5)}),
                   true, Verdict::NotFrame},
        JoinedCase{"no_codec_code",
                   Join({framebuild::MakeStreamHeader(1, 24, 25), VideoFrame(0, 5)}), true,
                   Verdict::NotFrame},
        JoinedCase{"then_no_frame", Join({kStreamHeader, kFake}), true, Verdict::NotFrame},
        JoinedCase{"cut_by_the_end_of_the_buffer",
                   Bytes(kStreamHeader.begin(), kStreamHeader.end()), false, Verdict::NeedMore},
        JoinedCase{"cut_by_the_end_of_the_file",
                   Bytes(kStreamHeader.begin(), kStreamHeader.end() - 1), true, Verdict::NotFrame}),
    fstest::CaseName{});

// A recording cut short inside a frame header, then a second one appended:
// its frames start their ids and times afresh after its stream header.
TEST(ResyncTest, SecondRecordingAfterAHeaderCutShort) {
    const Bytes cut(kNext.begin(), kNext.begin() + 20);
    const Bytes second = VideoFrame(0, 5);
    const Bytes file = Join({cut, kStreamHeader, second});
    const fstool::resync::SearchResult found = FindFrame(file, true, kLast, 0, kStreamHeader, true);
    EXPECT_EQ(found.verdict, Verdict::Frame);
    EXPECT_EQ(found.position, cut.size() + kStreamHeader.size());
    EXPECT_TRUE(found.joined);
    // Not looking for stream headers, the frame is found alone.
    const fstool::resync::SearchResult alone = FindFrame(file, true, kLast, 0, kStreamHeader);
    EXPECT_EQ(alone.position, found.position);
    EXPECT_FALSE(alone.joined);
    // Nor after 88 bytes of no stream header.
    const Bytes other = framebuild::MakeStreamHeader(2, 24, 25);
    EXPECT_FALSE(FindFrame(Join({cut, other, second}), true, kLast, 0, kStreamHeader, true).joined);
    // The stream header stays among the bytes when more of them are needed.
    const Bytes truncated(file.begin(), file.end() - 1);
    const fstool::resync::SearchResult more =
        FindFrame(truncated, false, kLast, 0, kStreamHeader, true);
    EXPECT_EQ(more.verdict, Verdict::NeedMore);
    EXPECT_LE(more.position, cut.size());
}

// Where the search resumes after asking for more, a stream header may be
// the very first bytes it looks at.
TEST(ResyncTest, StreamHeaderAtTheStartOfTheBytes) {
    const Bytes second = VideoFrame(0, 5);
    const fstool::resync::SearchResult found =
        FindFrame(Join({kStreamHeader, second, kGarbage}), true, kLast, 0, kStreamHeader, true);
    EXPECT_EQ(found.verdict, Verdict::Frame);
    EXPECT_EQ(found.position, kStreamHeader.size());
    EXPECT_TRUE(found.joined);
}

}  // namespace
