// The video segments of a stream fed frame by frame: where each begins,
// which hold selected frames, and what is known before the first SPS.
#include "video/video_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annexb.h"
#include "framebuild.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using fstool::VideoSegments;

Bytes Unit(std::initializer_list<std::initializer_list<std::uint8_t>> nals) {
    Bytes out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// 64x64 Constrained Baseline with id 0, the same with id 1, 64x64 High 10,
// and an SPS cut short; a slice.
const std::initializer_list<std::uint8_t> kSpsA = {0x67, 0x42, 0xc0, 0x0a, 0xd1,
                                                   0xa6, 0x8a, 0x84, 0x26, 0x40};
const std::initializer_list<std::uint8_t> kSpsAOtherId = {0x67, 0x42, 0xc0, 0x0a, 0x54,
                                                          0x69, 0xa2, 0xa1, 0x09, 0x90};
const std::initializer_list<std::uint8_t> kSpsB = {0x67, 0x6e, 0x00, 0x0a, 0xa6, 0xcb, 0x42, 0x13,
                                                   0x60, 0x22, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00,
                                                   0x00, 0x03, 0x00, 0x64, 0x1e, 0x24, 0x4d, 0x40};
const std::initializer_list<std::uint8_t> kSpsCut = {0x67, 0x42};
const std::initializer_list<std::uint8_t> kSlice = {0x65, 0x88, 0x84, 0x00, 0x40};

// A stream in letters: A, a (the same details under another id), B and x
// (unreadable SPS) frames that carry that SPS, D one with A and then B, p
// one without, e one that cannot be read. `selected` marks the frames selected with '*'.
VideoSegments Feed(const std::string& stream, const std::string& selected) {
    VideoSegments segments(Codec::H264);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        Bytes data;
        switch (stream[i]) {
            case 'A':
                data = Unit({kSpsA, kSlice});
                break;
            case 'a':
                data = Unit({kSpsAOtherId, kSlice});
                break;
            case 'B':
                data = Unit({kSpsB, kSlice});
                break;
            case 'x':
                data = Unit({kSpsCut, kSlice});
                break;
            case 'D':
                data = Unit({kSpsA, kSpsB, kSlice});
                break;
            case 'p':
                data = Unit({kSlice});
                break;
            default:
                break;
        }
        segments.Add(i, data, framebuild::SplitNalUnits(data), selected[i] == '*');
    }
    return segments;
}

TEST(VideoSegments, OneSegmentPerChangeOfTheSps) {
    struct Case {
        const char* name;
        const char* stream;
        const char* selected;
        std::vector<std::size_t> starts;  // every segment
        std::vector<std::size_t> listed;  // those with selected frames
        std::size_t unread;
    };
    const Case cases[] = {
        {"one_recording", "ApApp", "*****", {0}, {0}, 0},
        {"same_details_other_id", "Apa", "***", {0}, {0}, 0},
        {"joined_recordings", "AppBpp", "******", {0, 3}, {0, 3}, 0},
        {"selection_after_the_change", "AppBpp", "....**", {0, 3}, {3}, 0},
        {"selection_before_the_change", "AppBpp", ".**...", {0, 3}, {0}, 0},
        {"back_to_the_first", "ApBpAp", "******", {0, 2, 4}, {0, 2, 4}, 0},
        {"unreadable_sps", "ApxpBp", "******", {0, 2, 4}, {0, 2, 4}, 0},
        {"unreadable_sps_again", "xpxpAx", "******", {0, 4, 5}, {0, 4, 5}, 0},
        // A frame's segment is its first SPS's: the second begins none, there or later.
        {"two_sps_in_a_frame", "pDpBpB", "******", {1, 3}, {1, 3}, 0},
        {"two_sps_then_the_first", "DpA", "***", {0}, {0}, 0},
        {"encrypted_before_the_first", "eepAp", "*****", {3}, {3}, 2},
        {"selected_before_any_sps", "ppAp", "*...", {2}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoSegments segments = Feed(c.stream, c.selected);
        std::vector<std::size_t> starts;
        for (const auto& s : segments.All()) starts.push_back(s.firstFrame);
        EXPECT_EQ(starts, c.starts);
        std::vector<std::size_t> listed;
        for (const auto& s : segments.Selected()) listed.push_back(s.firstFrame);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(segments.UnreadBeforeFirst(), c.unread);
    }
}

TEST(VideoSegments, DetailsAndErrorsOfEachSegment) {
    const VideoSegments segments = Feed("ApBx", "****");
    ASSERT_EQ(segments.All().size(), 3u);
    const auto& first = segments.All()[0];
    ASSERT_TRUE(first.details.has_value());
    EXPECT_EQ(first.details->profile, "Constrained Baseline");
    EXPECT_EQ(first.details->bitDepthLuma, 8u);
    const auto& second = segments.All()[1];
    ASSERT_TRUE(second.details.has_value());
    EXPECT_EQ(second.details->profile, "High 10");
    EXPECT_EQ(second.details->bitDepthLuma, 10u);
    const auto& third = segments.All()[2];
    EXPECT_FALSE(third.details.has_value());
    EXPECT_FALSE(third.error.empty());

    // The SPS that tells the same video under id 1 is read as such.
    const Bytes other(kSpsAOtherId);
    const fstool::StreamDetails again = fstool::ReadSps(Codec::H264, other);
    EXPECT_EQ(again.id, 1u);
    EXPECT_EQ(again.width, 64u);
    EXPECT_EQ(again.profile, "Constrained Baseline");
}

}  // namespace
