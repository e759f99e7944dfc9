// Telling H.264 from H.265 by the parameter sets of an elementary stream.
#include "video/codec_detect.h"

#include <gtest/gtest.h>

#include "annexb.h"
#include "fixture_manifest.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using fstool::DetectCodec;

// Each stream opens with a delimiter, which decides nothing, so the offset is that of the
// parameter set behind it: 4 start code bytes, 1 header byte and 1 payload byte make 6 in H.264,
// and the two-byte NAL header makes it 7 in H.265.
TEST(CodecDetect, CommittedFixtures) {
    struct Fixture {
        const char* file;
        Codec codec;
        std::size_t offset;  // after the access-unit delimiter
        const char* what;
    };
    const Fixture fixtures[] = {
        {"h264_raw.264", Codec::H264, 6, "an H.264 sequence parameter set"},
        {"h265_raw.265", Codec::H265, 7, "an H.265 video parameter set"},
        {"h264_userdata.264", Codec::H264, 6, "an H.264 sequence parameter set"},
        {"h265_userdata.265", Codec::H265, 7, "an H.265 video parameter set"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const auto found = DetectCodec(framebuild::ReadFileBytes(framebuild::FixturePath(f.file)));
        // Ends the whole test when nothing is found, as the lines below dereference the result.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->codec, f.codec);
        EXPECT_EQ(found->offset, f.offset);
        EXPECT_EQ(found->what, f.what);
    }
}

TEST(CodecDetect, HeadersOfTheOtherCodecAreNotTaken) {
    struct Case {
        const char* name;
        Bytes stream;
        std::optional<Codec> codec;
        // Where the start code begins, not the NAL header: the PPS after a slice is at 6, past 3
        // start code bytes and 3 slice bytes. Not compared when codec is empty.
        std::size_t offset;
    };
    // 0xE7 is 0x67 with the top bit set, so that bit alone must rule it out.
    const Case cases[] = {
        {"h264_sps_high", {0, 0, 1, 0x67, 100, 0, 0x1F}, Codec::H264, 0},
        {"h264_sps_low_ref_idc", {0, 0, 0, 1, 0x27, 66, 0xC0}, Codec::H264, 0},
        // Type 7 before an unknown profile_idc is no evidence.
        {"h264_type7_unknown_profile", {0, 0, 1, 0x67, 0x01, 0, 0x1F}, std::nullopt, 0},
        {"h265_vps", {0, 0, 1, 0x40, 0x01, 0x0C}, Codec::H265, 0},
        {"h265_sps", {0, 0, 1, 0x42, 0x01, 0x01}, Codec::H265, 0},
        {"h265_pps_after_slice",
         {0, 0, 1, 0x26, 0x01, 0xAF, 0, 0, 1, 0x44, 0x01, 0xC1},
         Codec::H265,
         6},
        // An H.265 SPS of layer 1 or TemporalId 1 is not taken.
        {"h265_sps_layer_1", {0, 0, 1, 0x42, 0x09, 0x01}, std::nullopt, 0},
        {"h265_sps_temporal_1", {0, 0, 1, 0x42, 0x02, 0x01}, std::nullopt, 0},
        // 0x47 is an H.264 SPS (ref_idc 2) and, read as H.265, an AUD of
        // layer >= 32: H.264 wins.
        {"h264_sps_0x47", {0, 0, 1, 0x47, 77, 0x40}, Codec::H264, 0},
        {"forbidden_bit", {0, 0, 1, 0xE7, 100, 0}, std::nullopt, 0},
        {"slices_only", {0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x41, 0x9A}, std::nullopt, 0},
        {"empty", {}, std::nullopt, 0},
        {"no_start_code", {0x67, 100, 0, 0x1F}, std::nullopt, 0},
        {"header_cut_short", {0, 0, 1, 0x42}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = DetectCodec(c.stream);
        // Once both agree on having a value, *c.codec below is valid whenever found is.
        ASSERT_EQ(found.has_value(), c.codec.has_value());
        if (!found) continue;
        EXPECT_EQ(found->codec, *c.codec);
        EXPECT_EQ(found->offset, c.offset);
    }
}

}  // namespace
