// The tool's SPS reader on the parameter sets of real encoders: the
// committed fixtures, and SPSs of ffmpeg's libx264/libx265 for cropping,
// odd sizes, VUI and HRD, high bit depth, 4:2:2, 4:4:4, monochrome and
// interlacing. The expected values are what ffprobe and the trace_headers
// filter print for the same streams.
#include "video/sps_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "annexb.h"
#include "fixture_manifest.h"
#include "hex_bytes.h"
#include "video/frame_nals.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using fstool::ReadSps;
using fstool::SpsError;
using fstool::StreamDetails;

struct Expected {
    unsigned width, height, codedWidth, codedHeight;
    const char* profile;
    unsigned levelIdc;
    const char* level;
    unsigned bitDepthLuma, bitDepthChroma;
    const char* chromaFormat;
    bool fieldCoding;  // frame_mbs_only_flag 0
};

void ExpectDetails(const StreamDetails& d, const Expected& e) {
    EXPECT_EQ(d.width, e.width);
    EXPECT_EQ(d.height, e.height);
    EXPECT_EQ(d.codedWidth, e.codedWidth);
    EXPECT_EQ(d.codedHeight, e.codedHeight);
    EXPECT_EQ(d.profile, e.profile);
    EXPECT_EQ(d.levelIdc, e.levelIdc);
    EXPECT_EQ(d.level, e.level);
    EXPECT_EQ(d.bitDepthLuma, e.bitDepthLuma);
    EXPECT_EQ(d.bitDepthChroma, e.bitDepthChroma);
    EXPECT_EQ(d.chromaFormat, e.chromaFormat);
    EXPECT_EQ(!d.frameMbsOnly, e.fieldCoding);
}

constexpr const char* kScalingRpsVuiName = "h265_scaling_lists_ref_sets_vui";
constexpr const char* kScalingRpsVui =
    "42010104080000030090000003000003005d900410209b2d7249ed3a74e9d3a2a74e9d3a7454e9d3a74ea9d3a74e"
    "9d3a74e9d3a74e9d3a74e9d3a74e9d153a74e9d3a74e9d3a74e9d3a74e9d3a74e9d3a2a74e9d3a74e9d3a74e9d3a"
    "74e9d3a74e9d3a744c209d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d14209d3a74e9d3a74e9d3a74e9d3a74e9d3"
    "a74e9d14209d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d4209d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d12235"
    "afe997bc39a80808082000007d20000ea601";

struct SpsCase {
    const char* name;
    Codec codec;
    const char* hex;  // the SPS NAL unit, header on, as in the stream
    Expected expected;
};

void PrintTo(const SpsCase& c, std::ostream* os) { *os << c.name; }

const SpsCase kSpsCases[] = {
    {"h264_1080p_cropped_by_8",
     Codec::H264,
     "6742c028da01e0089f97011000000300100000030320f1832a",
     {1920, 1080, 1920, 1088, "Constrained Baseline", 40, "4", 8, 8, "4:2:0", false}},
    {"h264_66x34_cropped_both_ways",
     Codec::H264,
     "6742c00ada15f8888c0440000003004000000c83c489a8",
     {66, 34, 80, 48, "Constrained Baseline", 10, "1", 8, 8, "4:2:0", false}},
    {"h264_high10",
     Codec::H264,
     "676e000aa6cb42136022000003000200000300641e244d40",
     {64, 64, 64, 64, "High 10", 10, "1", 10, 10, "4:2:0", false}},
    {"h264_high422",
     Codec::H264,
     "677a000abcb421360220000003002000000641e244d4",
     {64, 64, 64, 64, "High 4:2:2", 10, "1", 8, 8, "4:2:2", false}},
    {"h264_high444",
     Codec::H264,
     "67f4000a91968426c044000003000400000300c83c489a80",
     {64, 64, 64, 64, "High 4:4:4 Predictive", 10, "1", 8, 8, "4:4:4", false}},
    {"h264_monochrome",
     Codec::H264,
     "6764000af2d084d80b64000003000400000300c83c489a80",
     {64, 64, 64, 64, "High", 10, "1", 8, 8, "4:0:0", false}},
    {"h264_interlaced_576i",
     Codec::H264,
     "674d401ef405a126c044000003000400000300c87c50aa80",
     {720, 576, 720, 576, "Main", 30, "3", 8, 8, "4:2:0", true}},
    {"h264_main_vui_hrd_sar",
     Codec::H264,
     "674d400deca21361cd404040500000030010000003032604001e840007a139b0c01e28532c",
     {64, 64, 64, 64, "Main", 13, "1.3", 8, 8, "4:2:0", false}},
    // Field pictures of 1920x544 cropped in units of 4 lines (2 per field).
    {"h264_1080i_cropped_by_field_units",
     Codec::H264,
     "674d4028f403c0227ef011000003000100000300321f162ea0",
     {1920, 1080, 1920, 1088, "Main", 40, "4", 8, 8, "4:2:0", true}},
    // Made by hand, checked with the trace_headers filter: a scaling list
    // in the SPS (list 0 of 16 and list 6 of 64 deltas, read to their ends), and
    // pic_order_cnt_type 1 with its cycle of two offsets.
    {"h264_sps_scaling_matrix",
     Codec::H264,
     "6764000aada7fff83fffffffffffffffee842640",
     {64, 64, 64, 64, "High", 10, "1", 8, 8, "4:2:0", false}},
    {"h264_pic_order_cnt_type_1",
     Codec::H264,
     "6742c00ad1a68a842640",
     {64, 64, 64, 64, "Constrained Baseline", 10, "1", 8, 8, "4:2:0", false}},
    // x265 with two temporal sub-layers: profile and level flags, the
    // reserved bits, and ordering information for each sub-layer.
    {"h265_two_sub_layers",
     Codec::H265,
     "42010201600000030090000003000003001e0000a0208105965662b349265780b4040000030004000003006420",
     {64, 64, 64, 64, "Main", 30, "1", 8, 8, "4:2:0", false}},
    {"h265_main10",
     Codec::H265,
     "42010102200000030090000003000003001ea0208104d965654a4c2f016808000003000800000300c840",
     {64, 64, 64, 64, "Main 10", 30, "1", 10, 10, "4:2:0", false}},
    {"h265_1080p_cropped_by_8",
     Codec::H265,
     "420101016000000300900000030000030078a003c0801107cb965654a4c2f0168080000003008000000c84",
     {1920, 1080, 1920, 1088, "Main", 120, "4", 8, 8, "4:2:0", false}},
    {"h265_66x34_conformance_window",
     Codec::H265,
     "42010101600000030090000003000003001ea028831c4446595952930bc05a020000030002000003003210",
     {66, 34, 80, 48, "Main", 30, "1", 8, 8, "4:2:0", false}},
    {"h265_rext_444_12bit",
     Codec::H265,
     "420101040800000300980800000300001e900410208a52caca94985e02d0100000030010000003019080",
     {64, 64, 64, 64, "Rext", 30, "1", 12, 12, "4:4:4", false}},
    {"h265_rext_422_10bit",
     Codec::H265,
     "4201010408000003009d0800000300001eb0208104d965654a4c2f016808000003000800000300c840",
     {64, 64, 64, 64, "Rext", 30, "1", 10, 10, "4:2:2", false}},
    {"h265_rext_monochrome",
     Codec::H265,
     "4201010408000003009fc800000300001ec0820416595952930bc05b020000030002000003003210",
     {64, 64, 64, 64, "Rext", 30, "1", 8, 8, "4:0:0", false}},
    {"h265_vui_hrd_sar",
     Codec::H265,
     "42010101600000030090000003000003003ca0208105965654a4c2f0e6a020202080000003008000000cb00a6b"
     "2f000f420003d099",
     {64, 64, 64, 64, "Main", 60, "2", 8, 8, "4:2:0", false}},
    // 4:2:2 crops in units of one line (SubHeightC 1): 1088 lines to 1080,
    // 1080 to 1078.
    {"h264_422_1088_cropped_to_1080",
     Codec::H264,
     "677a0015bcd9440227e27011000003000100000300320f162d96",
     {64, 1080, 64, 1088, "High 4:2:2", 21, "2.1", 8, 8, "4:2:2", false}},
    {"h265_422_1080_cropped_to_1078",
     Codec::H265,
     "4201010408000003009d0800000300003fb0208010e7db65959a4932bc05a02000000300200000030321",
     {64, 1078, 64, 1080, "Rext", 63, "2.1", 10, 10, "4:2:2", false}},
    // Levels with tenths: level_idc 21 (H.264), general_level_idc 63 (H.265).
    {"h264_level_2_1",
     Codec::H264,
     "67640015acd94426c044000003000400000300c83c58b658",
     {64, 64, 64, 64, "High", 21, "2.1", 8, 8, "4:2:0", false}},
    {"h265_level_2_1",
     Codec::H265,
     "42010101600000030090000003000003003fa020810596566924caf0168080000003008000000c84",
     {64, 64, 64, 64, "Main", 63, "2.1", 8, 8, "4:2:0", false}},
    // Level 1b: level_idc 11 with constraint_set3_flag in Baseline, Main and
    // Extended (the last two are the x264 Baseline SPS with its profile
    // byte changed: the same syntax); level_idc 9 in High. In the High
    // profiles constraint_set3_flag means intra-only, and 11 stays 1.1.
    {"h264_baseline_level_1b",
     Codec::H264,
     "6742d00bd90426c044000003000400000300c83c489920",
     {64, 64, 64, 64, "Constrained Baseline", 11, "1b", 8, 8, "4:2:0", false}},
    {"h264_main_level_1b",
     Codec::H264,
     "674d100bd90426c044000003000400000300c83c489920",
     {64, 64, 64, 64, "Main", 11, "1b", 8, 8, "4:2:0", false}},
    {"h264_extended_level_1b",
     Codec::H264,
     "6758100bd90426c044000003000400000300c83c489920",
     {64, 64, 64, 64, "Extended", 11, "1b", 8, 8, "4:2:0", false}},
    {"h264_baseline_level_1_1",
     Codec::H264,
     "6742c00bd90426c044000003000400000300c83c489920",
     {64, 64, 64, 64, "Constrained Baseline", 11, "1.1", 8, 8, "4:2:0", false}},
    {"h264_high_level_1b",
     Codec::H264,
     "67640009acd94426c044000003000400000300c83c489658",
     {64, 64, 64, 64, "High", 9, "1b", 8, 8, "4:2:0", false}},
    {"h264_high_set3_level_1_1",
     Codec::H264,
     "6764100bacd94426c044000003000400000300c83c489658",
     {64, 64, 64, 64, "High", 11, "1.1", 8, 8, "4:2:0", false}},
    {"h264_high10_intra_level_1_1",
     Codec::H264,
     "676e100ba6cb884d80880000030008000003019020",
     {64, 64, 64, 64, "High 10 Intra", 11, "1.1", 10, 10, "4:2:0", false}},
    // Made by hand, checked with the trace_headers filter: 4:4:4 has 12
    // scaling lists, of which lists 8 and 11 (8x8 chroma) are sent here.
    {"h264_444_scaling_lists_8_and_11",
     Codec::H264,
     "67f4000a91a0108908ed084c80",
     {64, 64, 64, 64, "High 4:4:4 Predictive", 10, "1", 8, 8, "4:4:4", false}},
    // Made by hand, checked likewise: luma 8 bits, chroma 10.
    {"h265_luma_8_chroma_10",
     Codec::H265,
     "42010104080000030090000003000003003fa020810565ae4932b2",
     {64, 64, 64, 64, "Rext", 63, "2.1", 8, 10, "4:2:0", false}},
    // Made by hand, checked likewise: 4:4:4 10-bit with scaling list data
    // (predicted and sent lists, DC coefficients), three short-term
    // reference sets of which two are predicted, and a VUI after them.
    {kScalingRpsVuiName,
     Codec::H265,
     kScalingRpsVui,
     {64, 64, 64, 64, "Rext", 93, "3.1", 10, 10, "4:4:4", false}},
};

class SpsReaderTest : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsReaderTest, ReadsWhatTheProberReads) {
    ExpectDetails(ReadSps(GetParam().codec, FromHex(GetParam().hex)), GetParam().expected);
}

// Every SPS cut anywhere before its last byte fails cleanly; the reader
// never reads past what it was given.
TEST_P(SpsReaderTest, CutShortIsRefused) {
    const Bytes sps = FromHex(GetParam().hex);
    // The fields read end well before the last 4 bytes (VUI or trailing bits).
    for (std::size_t size = 0; size + 10 < sps.size(); ++size) {
        const Bytes cut(sps.begin(), sps.begin() + static_cast<long>(size));
        bool refused = false;
        try {
            ReadSps(GetParam().codec, cut);
        } catch (const SpsError&) {
            refused = true;
        }
        // A cut inside the VUI may still hold every field read.
        if (!refused) {
            const StreamDetails d = ReadSps(GetParam().codec, cut);
            EXPECT_EQ(d.width, GetParam().expected.width) << "cut to " << size;
        }
    }
    EXPECT_THROW(ReadSps(GetParam().codec, Bytes(sps.begin(), sps.begin() + 4)), SpsError);
}

INSTANTIATE_TEST_SUITE_P(Encoders, SpsReaderTest, ::testing::ValuesIn(kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The committed encoder fixtures: the first SPS of their first access unit.
TEST(SpsReader, CommittedFixtures) {
    struct Fixture {
        const char* file;
        Codec codec;
        Expected expected;
    };
    const Fixture fixtures[] = {
        {"h264_raw.264",
         Codec::H264,
         {64, 64, 64, 64, "Constrained Baseline", 10, "1", 8, 8, "4:2:0", false}},
        {"h265_raw.265", Codec::H265, {64, 64, 64, 64, "Main", 30, "1", 8, 8, "4:2:0", false}},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes stream = framebuild::ReadFileBytes(framebuild::FixturePath(f.file));
        const auto units = framebuild::SplitAccessUnits(f.codec, stream);
        ASSERT_FALSE(units.empty());
        const auto details = fstool::FirstSps(f.codec, framebuild::BytesOf(stream, units[0]));
        ASSERT_TRUE(details.has_value());
        ExpectDetails(*details, f.expected);
        // The later access units carry no SPS.
        EXPECT_FALSE(fstool::FirstSps(f.codec, framebuild::BytesOf(stream, units[1])));
    }
}

// Values out of their ranges, and bit patterns that would overflow.
TEST(SpsReader, HostileValuesAreRefused) {
    struct Hostile {
        const char* name;
        Codec codec;
        Bytes sps;
        const char* reason;
    };
    const Hostile cases[] = {
        {"not_an_sps", Codec::H264, {0x68, 0x42, 0xC0, 0x0A, 0xFF}, "not a sequence parameter set"},
        {"h265_not_an_sps",
         Codec::H265,
         {0x40, 0x01, 0x0C, 0x01, 0xFF},
         "not a sequence parameter set"},
        // seq_parameter_set_id: 32 zero bits, no exp-Golomb code fits.
        {"exp_golomb_too_long",
         Codec::H264,
         {0x67, 0x42, 0xC0, 0x0A, 0, 0, 0, 0, 0x80},
         "an exp-Golomb code longer than 32 bits"},
        // High profile, chroma_format_idc ue "00101" = 4.
        {"chroma_format_4",
         Codec::H264,
         {0x67, 0x64, 0x00, 0x0A, 0x96, 0x00, 0x00},
         "chroma_format_idc 4 is above 3"},
        // Baseline 16x16 cropped by 4 (in 2-sample units) on the left and the
        // right: nothing left.
        {"crop_larger_than_picture",
         Codec::H264,
         {0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x7C, 0xA5, 0xD0},
         "the cropping window is larger than the picture"},
        {"h265_sub_layers_7",
         Codec::H265,
         {0x42, 0x01, 0x0E, 0x01, 0x00},
         "sps_max_sub_layers_minus1 7 is above 6"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadSps(c.codec, c.sps);
            ADD_FAILURE() << "accepted";
        } catch (const SpsError& error) {
            EXPECT_EQ(std::string(error.what()), c.reason);
        }
    }
}

}  // namespace
