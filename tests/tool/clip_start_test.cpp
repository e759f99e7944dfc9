// Where a clip starts: the parameter sets in force and how they are put
// into a frame that lacks them, and which frames before a selection open
// it, on access units built from a few NAL units.
#include "reading/clip_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annexb.h"
#include "fixture_manifest.h"
#include "framebuild.h"
#include "video/parameter_sets.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using fstool::ClipFrame;
using fstool::ClipStart;
using fstool::ParameterSets;
using fstool::Readability;

Bytes Nal(std::initializer_list<std::uint8_t> unit) {
    Bytes out(4 + unit.size(), 0);
    out[3] = 1;
    std::copy(unit.begin(), unit.end(), out.begin() + 4);
    return out;
}

// H.264: a delimiter; two SPS with id 0 (64x64 Constrained Baseline, and
// High 10), PPS 0 and PPS 1 (both of SPS 0), an IDR slice and a P slice.
const Bytes kAud = Nal({0x09, 0xF0});
const Bytes kSpsA = Nal({0x67, 0x42, 0xc0, 0x0a, 0xd1, 0xa6, 0x8a, 0x84, 0x26, 0x40});
const Bytes kSpsB = Nal({0x67, 0x6e, 0x00, 0x0a, 0xa6, 0xcb, 0x42, 0x13, 0x60, 0x22, 0x00, 0x00,
                         0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x64, 0x1e, 0x24, 0x4d, 0x40});
const Bytes kPps0 = Nal({0x68, 0xce, 0x38, 0x80});
const Bytes kPps1 = Nal({0x68, 0x5e, 0x38, 0x80});
const Bytes kIdr = Nal({0x65, 0x88, 0x84, 0x00, 0x40});
const Bytes kSlice = Nal({0x41, 0x9a, 0x02, 0x00, 0x40});

Bytes Unit(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

Bytes Carried(const ParameterSets& sets, const Bytes& unit, std::size_t& added) {
    return sets.CarriedInto(unit, framebuild::SplitNalUnits(unit), added);
}

TEST(ParameterSets, IdsOfEachKind) {
    struct Case {
        const char* name;
        Bytes nal;
        int type;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"sps", kSpsA, 7, 0},
        {"pps_0", kPps0, 8, 0},
        {"pps_1", kPps1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nals = framebuild::SplitNalUnits(c.nal);
        ASSERT_EQ(nals.size(), 1u);
        const auto id = fstool::ParameterSetOf(Codec::H264, c.nal, nals[0]);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->type, c.type);
        EXPECT_EQ(id->id, c.id);
    }
    for (const Bytes& other : {kAud, kIdr, Nal({0x67, 0x42})}) {
        EXPECT_FALSE(
            fstool::ParameterSetOf(Codec::H264, other, framebuild::SplitNalUnits(other)[0]));
    }
}

TEST(ParameterSets, CarriesWhatTheFrameLacks) {
    struct Case {
        const char* name;
        std::vector<Bytes> taken;  // access units met before
        Bytes unit;
        Bytes expected;
        std::size_t added;
    };
    const Case cases[] = {
        {"after_the_delimiter",
         {Unit({kAud, kSpsA, kPps0, kIdr})},
         Unit({kAud, kIdr}),
         Unit({kAud, kSpsA, kPps0, kIdr}),
         2},
        {"no_delimiter", {Unit({kSpsA, kPps0, kIdr})}, kIdr, Unit({kSpsA, kPps0, kIdr}), 2},
        {"own_sps_kept_pps_after_it",
         {Unit({kAud, kSpsA, kPps0, kIdr})},
         Unit({kAud, kSpsB, kIdr}),
         Unit({kAud, kSpsB, kPps0, kIdr}),
         1},
        {"own_pps_after_the_sps_put_in",
         {Unit({kAud, kSpsA, kPps0, kIdr})},
         Unit({kAud, kPps0, kIdr}),
         Unit({kAud, kSpsA, kPps0, kIdr}),
         1},
        {"the_last_of_an_id_wins",
         {Unit({kSpsA, kPps0, kIdr}), Unit({kSpsB, kIdr})},
         kIdr,
         Unit({kSpsB, kPps0, kIdr}),
         2},
        {"every_pps_id",
         {Unit({kSpsA, kPps0, kIdr}), Unit({kPps1, kSlice})},
         Unit({kAud, kIdr}),
         Unit({kAud, kSpsA, kPps0, kPps1, kIdr}),
         3},
        {"carried_already",
         {Unit({kSpsA, kPps0, kIdr})},
         Unit({kAud, kSpsA, kPps0, kIdr}),
         Unit({kAud, kSpsA, kPps0, kIdr}),
         0},
        {"none_met", {Unit({kAud, kSlice})}, Unit({kAud, kIdr}), Unit({kAud, kIdr}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterSets sets(Codec::H264);
        for (const Bytes& unit : c.taken) sets.Take(unit, framebuild::SplitNalUnits(unit));
        std::size_t added = 99;
        EXPECT_EQ(Carried(sets, c.unit, added), c.expected);
        EXPECT_EQ(added, c.added);
    }
}

// The committed x265 stream carries VPS, SPS and PPS in its first access
// unit only: put into the second, they come in that order after its
// delimiter, and the codec's types and ids are read.
TEST(ParameterSets, H265SetsOfARealStream) {
    const Bytes stream = framebuild::ReadFileBytes(framebuild::FixturePath("h265_raw.265"));
    const auto units = framebuild::SplitAccessUnits(Codec::H265, stream);
    ASSERT_GE(units.size(), 2u);
    const auto first = framebuild::BytesOf(stream, units[0]);
    const auto firstNals = framebuild::SplitNalUnits(first);
    std::vector<int> types;
    for (const auto& nal : firstNals) {
        if (const auto id = fstool::ParameterSetOf(Codec::H265, first, nal)) {
            types.push_back(id->type);
            EXPECT_EQ(id->id, 0u);
        }
    }
    EXPECT_EQ(types, (std::vector<int>{32, 33, 34}));

    ParameterSets sets(Codec::H265);
    sets.Take(first, firstNals);
    const auto second = framebuild::BytesOf(stream, units[1]);
    std::size_t added = 0;
    const Bytes carried = Carried(sets, Bytes(second.begin(), second.end()), added);
    EXPECT_EQ(added, 3u);
    std::vector<int> order;
    for (const auto& nal : framebuild::SplitNalUnits(carried)) {
        order.push_back(framebuild::NalUnitType(Codec::H265, carried, nal));
    }
    std::vector<int> expected;
    for (const auto& nal : framebuild::SplitNalUnits(second)) {
        expected.push_back(framebuild::NalUnitType(Codec::H265, second, nal));
    }
    ASSERT_EQ(expected.front(), 35);  // the delimiter
    expected.insert(expected.begin() + 1, {32, 33, 34});
    EXPECT_EQ(order, expected);
}

// A stream in letters: K a key frame with its parameter sets, k a key frame
// without them, p a frame that is not a key frame, e one that cannot be read.
std::vector<ClipFrame> Frames(const std::string& letters) {
    std::vector<ClipFrame> frames;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        ClipFrame f;
        f.index = i;
        switch (letters[i]) {
            case 'K':
                f.bytes = Unit({kAud, kSpsA, kPps0, kIdr});
                break;
            case 'k':
                f.bytes = Unit({kAud, kIdr});
                break;
            case 'p':
                f.bytes = Unit({kAud, kSlice});
                break;
            default:
                f.readability = Readability::NoKey;
                break;
        }
        frames.push_back(f);
    }
    return frames;
}

TEST(ClipStart, OpensAtTheKeyFrameBeforeTheSelection) {
    struct Case {
        const char* name;
        const char* stream;
        std::size_t first;                 // the first selected frame
        std::vector<std::size_t> written;  // frames Open gives
        std::size_t setsAdded;
        bool opensWithKey;
    };
    const Case cases[] = {
        {"inside_a_later_gop", "Kppkpp", 5, {3, 4, 5}, 2, true},
        {"at_a_key_frame_without_sets", "Kppkpp", 3, {3}, 2, true},
        {"inside_the_first_gop", "Kppkpp", 2, {0, 1, 2}, 0, true},
        {"at_the_first_frame", "Kppkpp", 0, {0}, 0, true},
        {"no_key_frame_before", "ppKp", 1, {1}, 0, false},
        {"unreadable_frame_inside", "Kepp", 3, {0, 1, 2, 3}, 0, true},
        {"unreadable_first", "Kpe", 2, {0, 1, 2}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClipFrame> frames = Frames(c.stream);
        ClipStart start(Codec::H264);
        for (std::size_t i = 0; i < c.first; ++i) start.Before(frames[i]);
        const std::vector<ClipFrame> written = start.Open(frames[c.first]);
        std::vector<std::size_t> indices;
        for (const ClipFrame& f : written) indices.push_back(f.index);
        EXPECT_EQ(indices, c.written);
        EXPECT_EQ(start.FramesAdded(), c.written.size() - 1);
        EXPECT_EQ(start.FirstFrame(), c.written.front());
        EXPECT_EQ(start.ParameterSetsAdded(), c.setsAdded);
        EXPECT_EQ(start.OpensWithKeyFrame(), c.opensWithKey);
        ASSERT_FALSE(written.empty());
        // The first frame carries every set in force once it is a key frame;
        // the others are written as they came.
        if (c.opensWithKey) {
            EXPECT_EQ(written.front().bytes, Unit({kAud, kSpsA, kPps0, kIdr}));
        }
        for (std::size_t i = 1; i < written.size(); ++i) {
            EXPECT_EQ(written[i].bytes, frames[written[i].index].bytes);
            EXPECT_EQ(written[i].readability, frames[written[i].index].readability);
        }
    }
}

// Put into a whole frame, the parameter sets grow its data and the header's
// lengths; the extension blocks follow as they were.
TEST(ClipStart, FrameHeaderFollowsTheSetsPutIn) {
    framebuild::FrameOptions options;
    options.frameId = 7;
    options.blockNumA = 2;
    options.blockSize = 16;
    const Bytes data = Unit({kAud, kIdr});
    ClipFrame frame;
    frame.bytes = framebuild::MakeFrame(data, options);
    frame.withHeader = true;
    ASSERT_EQ(Bytes(frame.Data().begin(), frame.Data().end()), data);

    ParameterSets sets(Codec::H264);
    const Bytes withSets = Unit({kSpsA, kPps0, kIdr});
    sets.Take(withSets, framebuild::SplitNalUnits(withSets));
    std::size_t added = 0;
    const ClipFrame out = fstool::WithParameterSets(frame, sets, added);
    EXPECT_EQ(added, 2u);
    const Bytes expectedData = Unit({kAud, kSpsA, kPps0, kIdr});
    EXPECT_EQ(out.bytes, framebuild::MakeFrame(expectedData, options));
    EXPECT_EQ(Bytes(out.Data().begin(), out.Data().end()), expectedData);
}

}  // namespace
