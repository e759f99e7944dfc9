// What the tool reads beside the SPS's first fields: the VUI (frame rate,
// aspect ratio, colour, what the picture timing SEI holds), the SEI
// messages (recovery point, pic_struct), and how NalsOf decides a frame's
// key frame, picture type and field order from them and the slices. The
// VUI values are ffprobe's and the trace_headers filter's for the same
// encoder streams; SEI messages and slices are built bit by bit here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "hex_bytes.h"
#include "video/colour_names.h"
#include "video/frame_nals.h"
#include "video/sei_reader.h"
#include "video/sps_reader.h"
#include "video/video_segments.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using fstool::StreamDetails;

// Writes bits most significant first, with exp-Golomb codes; Finish adds
// the stop bit and aligns. No emulation prevention: the values used here
// never make 00 00 0x.
class BitWriter {
  public:
    BitWriter& Bits(unsigned count, std::uint32_t value) {
        for (unsigned i = count; i-- > 0;) bits_.push_back((value >> i) & 1u);
        return *this;
    }
    BitWriter& Ue(std::uint32_t value) {
        const std::uint64_t code = std::uint64_t{value} + 1;
        unsigned length = 0;
        while ((code >> length) > 1) ++length;
        Bits(length, 0);
        return Bits(length + 1, static_cast<std::uint32_t>(code));
    }
    BitWriter& Se(std::int32_t value) {
        // In 64 bits: 2 * value overflows an int for the largest values.
        const std::int64_t wide = value;
        return Ue(wide > 0 ? static_cast<std::uint32_t>(2 * wide - 1)
                           : static_cast<std::uint32_t>(-2 * wide));
    }
    Bytes Finish() {
        bits_.push_back(1);
        while (bits_.size() % 8 != 0) bits_.push_back(0);
        Bytes out(bits_.size() / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (bits_[i] << (7 - i % 8)));
        }
        return out;
    }

  private:
    std::vector<unsigned> bits_;
};

// One SEI message: its type and size bytes (0xFF runs above 254), then the
// payload.
Bytes Message(unsigned type, const Bytes& payload) {
    Bytes out;
    for (unsigned n = type;; n -= 255) {
        out.push_back(static_cast<std::uint8_t>(n >= 255 ? 255 : n));
        if (n < 255) break;
    }
    for (std::size_t n = payload.size();; n -= 255) {
        out.push_back(static_cast<std::uint8_t>(n >= 255 ? 255 : n));
        if (n < 255) break;
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An SEI NAL unit: header, the messages, the stop bit.
Bytes Sei(Codec codec, const std::vector<Bytes>& messages) {
    Bytes out = codec == Codec::H264 ? Bytes{0x06} : Bytes{0x4E, 0x01};
    for (const Bytes& m : messages) out.insert(out.end(), m.begin(), m.end());
    out.push_back(0x80);
    return out;
}

Bytes H264RecoveryPoint(std::uint32_t frames) {
    // recovery_frame_cnt, exact_match_flag, broken_link_flag,
    // changing_slice_group_idc
    return Message(6, BitWriter().Ue(frames).Bits(4, 0).Finish());
}

// ---------------------------------------------------------------- VUI

struct VuiCase {
    const char* name;
    Codec codec;
    const char* hex;
    const char* rate;  // "" without timing
    const char* sar;   // "" when not said
    const char* range;
    const char* primaries;
    const char* transfer;
    const char* matrix;
    bool picStructPresent;
    unsigned cpbRemovalDelayLength;  // 0 without HRD delays
    unsigned dpbOutputDelayLength;
    bool fieldSeq;
};

void PrintTo(const VuiCase& c, std::ostream* os) { *os << c.name; }

std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

const VuiCase kVuiCases[] = {
    {"h264_29_97", Codec::H264, "67f4000a919b2884d808800001f480007530078912cb", "30000/1001", "1:1",
     "", "", "", "", false, 0, 0, false},
    {"h264_sar_4_3", Codec::H264, "67f4000a919b2884d870800000030080000019078912cb", "25/1", "4:3",
     "", "", "", "", false, 0, 0, false},
    // aspect_ratio_idc 255: the ratio in two 16-bit numbers.
    {"h264_sar_5_7_extended", Codec::H264,
     "6764000aacd94426ffc0014001c4000003000400000300c83c489658", "25/1", "5:7", "", "", "", "",
     false, 0, 0, false},
    {"h264_hdr10_full_range", Codec::H264,
     "676e000aa6cd94426c05b848804a000003000200000300641e244b2c", "25/1", "1:1", "pc", "bt2020",
     "smpte2084", "bt2020nc", false, 0, 0, false},
    // MBAFF, bff, pic_struct sent, NAL HRD: delays of 13 and 7 bits.
    {"h264_interlaced_hrd", Codec::H264,
     "67640015acd9444d80880000030008000003019301000f420003d09498601f142996", "25/1", "1:1", "", "",
     "", "", true, 13, 7, false},
    {"h265_hdr10_full_range", Codec::H265,
     "42010102200000030090000003000003001ea0208104d96566924caf016e12201208000003000800000300c840",
     "25/1", "1:1", "pc", "bt2020", "smpte2084", "bt2020nc", false, 0, 0, false},
    {"h265_sar_5_7_extended_60", Codec::H265,
     "42010101600000030090000003000003001ea020810596566924cafff0005000768080000003008000001e04",
     "60/1", "5:7", "tv", "", "", "", false, 0, 0, false},
    // Made by hand, checked with trace_headers: overscan, chroma sample
    // locations and a default display window sent; pic_struct without
    // field_seq_flag; 50 ticks a second, one a picture.
    {"h265_frame_field_info_only", Codec::H265,
     "42010101400000030090000003000003003ca020810596b924caf02f7060606a67cb0000030001000003003208",
     "50/1", "12:11", "pc", "smpte170m", "smpte170m", "smpte170m", true, 0, 0, false},
    // x265 interlace=tff: fields, frame_field_info_present_flag.
    {"h265_fields", Codec::H265,
     "4201010408000003004e0800000300001e90041020b2cacd24995e02dc080800d00000030010000003019080",
     "25/1", "1:1", "pc", "", "", "gbr", true, 0, 0, true},
};

class VuiTest : public ::testing::TestWithParam<VuiCase> {};

TEST_P(VuiTest, ReadsWhatTheProberReads) {
    const VuiCase& c = GetParam();
    const StreamDetails d = fstool::ReadSps(c.codec, FromHex(c.hex));
    const auto rate = fstool::VuiFrameRate(c.codec == Codec::H264, d.vui);
    EXPECT_EQ(rate ? fstool::RatioText(*rate, '/') : "", c.rate);
    const auto& sar = d.vui.sampleAspectRatio;
    EXPECT_EQ(sar ? fstool::RatioText(*sar, ':') : "", c.sar);
    EXPECT_EQ(Text(fstool::RangeName(d.vui.fullRange)), c.range);
    EXPECT_EQ(Text(fstool::PrimariesName(d.vui.colourPrimaries)), c.primaries);
    EXPECT_EQ(Text(fstool::TransferName(d.vui.transfer)), c.transfer);
    EXPECT_EQ(Text(fstool::MatrixName(d.vui.matrix)), c.matrix);
    EXPECT_EQ(d.vui.picStructPresent, c.picStructPresent);
    EXPECT_EQ(d.vui.hrdDelays, c.cpbRemovalDelayLength != 0);
    EXPECT_EQ(d.vui.cpbRemovalDelayLength, c.cpbRemovalDelayLength);
    EXPECT_EQ(d.vui.dpbOutputDelayLength, c.dpbOutputDelayLength);
    EXPECT_EQ(d.vui.fieldSeq, c.fieldSeq);
}

INSTANTIATE_TEST_SUITE_P(Encoders, VuiTest, ::testing::ValuesIn(kVuiCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The VUI after the H.265 SPS's scaling lists and reference sets (made by
// hand, checked with trace_headers): read only when all before it was.
TEST(Vui, AfterScalingListsAndReferenceSets) {
    const StreamDetails d = fstool::ReadSps(
        Codec::H265,
        FromHex(
            "42010104080000030090000003000003005d900410209b2d7249ed3a74e9d3a2a74e9d3a7454e9d3a74e"
            "a9d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d153a74e9d3a74e9d3a74e9d3a74e9d3a74e9d3a2a74e9d"
            "3a74e9d3a74e9d3a74e9d3a74e9d3a744c209d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d14209d3a74e"
            "9d3a74e9d3a74e9d3a74e9d3a74e9d14209d3a74e9d3a74e9d3a74e9d3a74e9d3a74e9d4209d3a74e9d3"
            "a74e9d3a74e9d3a74e9d3a74e9d12235afe997bc39a80808082000007d20000ea601"));
    EXPECT_EQ(fstool::RatioText(*fstool::VuiFrameRate(false, d.vui), '/'), "30000/1001");
    EXPECT_EQ(fstool::RatioText(*d.vui.sampleAspectRatio, ':'), "4:3");
    EXPECT_EQ(Text(fstool::RangeName(d.vui.fullRange)), "tv");
    EXPECT_EQ(Text(fstool::PrimariesName(d.vui.colourPrimaries)), "bt709");
    EXPECT_EQ(Text(fstool::TransferName(d.vui.transfer)), "bt709");
    EXPECT_EQ(Text(fstool::MatrixName(d.vui.matrix)), "bt709");
}

TEST(Vui, NamesOfCodePoints) {
    // 2 is "unspecified": not said. Values no table holds are reserved.
    EXPECT_EQ(fstool::PrimariesName(2u), std::nullopt);
    EXPECT_EQ(fstool::PrimariesName(std::nullopt), std::nullopt);
    EXPECT_EQ(Text(fstool::PrimariesName(22u)), "ebu3213");
    EXPECT_EQ(Text(fstool::PrimariesName(3u)), "reserved");
    EXPECT_EQ(Text(fstool::PrimariesName(255u)), "reserved");
    EXPECT_EQ(Text(fstool::TransferName(18u)), "arib-std-b67");
    EXPECT_EQ(Text(fstool::TransferName(19u)), "reserved");
    EXPECT_EQ(Text(fstool::MatrixName(0u)), "gbr");
    EXPECT_EQ(Text(fstool::MatrixName(14u)), "ictcp");
    EXPECT_EQ(Text(fstool::RangeName(false)), "tv");
}

TEST(Vui, DisplayAspectAndRate) {
    // 66x34 at 4:3 shows as 264:102, in lowest terms 44:17.
    EXPECT_EQ(fstool::RatioText(fstool::DisplayAspect(66, 34, {4, 3}), ':'), "44:17");
    EXPECT_EQ(fstool::RatioText(fstool::DisplayAspect(720, 576, {16, 15}), ':'), "4:3");
    fstool::VuiFacts vui;
    vui.numUnitsInTick = 1001;
    vui.timeScale = 60000;
    // H.264 ticks count fields: two to a frame.
    EXPECT_EQ(fstool::RatioText(*fstool::VuiFrameRate(true, vui), '/'), "30000/1001");
    EXPECT_EQ(fstool::RatioText(*fstool::VuiFrameRate(false, vui), '/'), "60000/1001");
    EXPECT_EQ(fstool::VuiFrameRate(true, fstool::VuiFacts{}), std::nullopt);
}

// The duration's rate is that of the segments listed, when they agree: an
// H.265 stream of 60 fps whose frame 2 starts a 50 fps segment.
TEST(Vui, FrameRateOfTheSegmentsListed) {
    // An access unit of the named case's SPS alone.
    const auto unit = [](std::string_view name) {
        Bytes data = {0, 0, 0, 1};
        for (const VuiCase& c : kVuiCases) {
            if (c.name != name) continue;
            const Bytes sps = FromHex(c.hex);
            data.insert(data.end(), sps.begin(), sps.end());
        }
        return data;
    };
    const Bytes at60 = unit("h265_sar_5_7_extended_60");
    const Bytes at50 = unit("h265_frame_field_info_only");
    struct Case {
        const char* selected;  // '*' for a frame listed
        const char* rate;      // "" when there is none
    };
    for (const Case& c : {Case{"**.", "60/1"}, Case{"***", ""}, Case{"..*", "50/1"}}) {
        SCOPED_TRACE(c.selected);
        fstool::VideoSegments segments(Codec::H265);
        const Bytes* frames[] = {&at60, nullptr, &at50};
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes data = frames[i] != nullptr ? *frames[i] : Bytes{};
            segments.Add(i, data, framebuild::SplitNalUnits(data), c.selected[i] == '*');
        }
        const auto rate = segments.FrameRate();
        EXPECT_EQ(rate ? fstool::RatioText(*rate, '/') : "", c.rate);
    }
}

// ---------------------------------------------------------------- SEI

StreamDetails TimingSps(Codec codec, bool hrd, bool picStruct) {
    StreamDetails sps;
    sps.codec = codec;
    sps.vui.hrdDelays = hrd;
    sps.vui.cpbRemovalDelayLength = 5;
    sps.vui.dpbOutputDelayLength = 7;
    sps.vui.picStructPresent = picStruct;
    return sps;
}

TEST(Sei, RecoveryPointAmongOtherMessages) {
    struct Case {
        const char* name;
        Codec codec;
        std::vector<Bytes> messages;
        std::optional<std::int64_t> recovery;
    };
    const Bytes userData(300, 0x5A);  // size 300: 255 + 45
    const Case cases[] = {
        {"alone", Codec::H264, {H264RecoveryPoint(0)}, 0},
        {"a count of 3", Codec::H264, {H264RecoveryPoint(3)}, 3},
        {"after a long message of type 300",
         Codec::H264,
         {Message(300, userData), H264RecoveryPoint(0)},
         0},
        {"none", Codec::H264, {Message(5, userData)}, std::nullopt},
        // H.265 recovery_poc_cnt is signed.
        {"h265 negative", Codec::H265, {Message(6, BitWriter().Se(-2).Bits(2, 0).Finish())}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fstool::SeiFacts facts;
        fstool::ReadSei(c.codec, Sei(c.codec, c.messages), nullptr, facts);
        EXPECT_EQ(facts.recoveryCount, c.recovery);
    }
}

// A message whose size runs past the NAL unit ends the reading; those
// before it stand.
TEST(Sei, SizePastTheEndStops) {
    Bytes nal = Sei(Codec::H264, {H264RecoveryPoint(0)});
    nal.pop_back();
    const Bytes tail = {0x01, 0x20, 0x00};  // pic timing of 32 bytes, 1 there
    nal.insert(nal.end(), tail.begin(), tail.end());
    fstool::SeiFacts facts;
    const StreamDetails sps = TimingSps(Codec::H264, false, true);
    fstool::ReadSei(Codec::H264, nal, &sps, facts);
    EXPECT_EQ(facts.recoveryCount, 0);
    EXPECT_EQ(facts.picStruct, std::nullopt);
}

TEST(Sei, PicStructAfterTheDelaysItsSpsSays) {
    struct Case {
        const char* name;
        Codec codec;
        bool hrd;
        bool picStruct;
        Bytes payload;
        std::optional<unsigned> expected;
    };
    const Case cases[] = {
        // 5 + 7 bits of delays, then pic_struct 3.
        {"h264 with delays", Codec::H264, true, true,
         BitWriter().Bits(5, 31).Bits(7, 0).Bits(4, 3).Finish(), 3u},
        {"h264 without delays", Codec::H264, false, true, BitWriter().Bits(4, 4).Finish(), 4u},
        {"h264 pic_struct not sent", Codec::H264, true, false,
         BitWriter().Bits(5, 31).Bits(7, 0).Bits(4, 3).Finish(), std::nullopt},
        // H.265: pic_struct first, source_scan_type, duplicate_flag.
        {"h265", Codec::H265, false, true, BitWriter().Bits(4, 9).Bits(3, 0).Finish(), 9u},
        {"h265 not sent", Codec::H265, false, false, BitWriter().Bits(4, 9).Bits(3, 0).Finish(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamDetails sps = TimingSps(c.codec, c.hrd, c.picStruct);
        fstool::SeiFacts facts;
        fstool::ReadSei(c.codec, Sei(c.codec, {Message(1, c.payload)}), &sps, facts);
        EXPECT_EQ(facts.picStruct, c.expected);
        // Without its SPS the message cannot be read and is passed over.
        fstool::SeiFacts unread;
        fstool::ReadSei(c.codec, Sei(c.codec, {Message(1, c.payload)}), nullptr, unread);
        EXPECT_EQ(unread.picStruct, std::nullopt);
    }
}

// ---------------------------------------------------------------- field order

TEST(FieldOrder, OfEachKindOfPicture) {
    StreamDetails progressive;  // frame_mbs_only_flag 1
    StreamDetails fields;
    fields.frameMbsOnly = false;
    StreamDetails h265;
    h265.codec = Codec::H265;
    StreamDetails h265Progressive = h265;
    h265Progressive.progressiveSource = true;
    StreamDetails h265FieldSeq = h265Progressive;
    h265FieldSeq.vui.fieldSeq = true;
    StreamDetails h265Both = h265Progressive;
    h265Both.interlacedSource = true;

    struct Case {
        const char* name;
        Codec codec;
        const StreamDetails* sps;
        bool fieldPicture, bottomField;
        std::int64_t bottomMinusTop;
        std::optional<unsigned> picStruct;
        const char* expected;
    };
    const Case cases[] = {
        {"no sps", Codec::H264, nullptr, false, false, 0, std::nullopt, ""},
        {"frames only", Codec::H264, &progressive, false, false, -1, 3u, "progressive"},
        {"top field", Codec::H264, &fields, true, false, 0, std::nullopt, "tt"},
        {"bottom field", Codec::H264, &fields, true, true, 0, 4u, "bb"},
        // pic_struct outweighs the order counts (x264 sends both).
        {"frame, pic_struct top first", Codec::H264, &fields, false, false, -1, 3u, "tt"},
        {"frame, pic_struct bottom first", Codec::H264, &fields, false, false, 1, 4u, "bb"},
        {"frame, pic_struct frame", Codec::H264, &fields, false, false, 1, 0u, "progressive"},
        {"frame, pic_struct top bottom top", Codec::H264, &fields, false, false, 0, 5u, "tt"},
        {"frame, pic_struct doubled", Codec::H264, &fields, false, false, 0, 7u, "progressive"},
        {"frame, bottom counted first", Codec::H264, &fields, false, false, -1, std::nullopt, "bb"},
        {"frame, top counted first", Codec::H264, &fields, false, false, 2, std::nullopt, "tt"},
        {"frame, fields at one time", Codec::H264, &fields, false, false, 0, std::nullopt,
         "progressive"},
        {"h265 top field", Codec::H265, &h265FieldSeq, false, false, 0, 1u, "tt"},
        {"h265 bottom field", Codec::H265, &h265FieldSeq, false, false, 0, 2u, "bb"},
        {"h265 top after bottom", Codec::H265, &h265FieldSeq, false, false, 0, 9u, "tb"},
        {"h265 bottom after top", Codec::H265, &h265FieldSeq, false, false, 0, 10u, "bt"},
        {"h265 top before bottom", Codec::H265, &h265FieldSeq, false, false, 0, 11u, "tt"},
        {"h265 bottom before top", Codec::H265, &h265FieldSeq, false, false, 0, 12u, "bb"},
        {"h265 pic_struct reserved", Codec::H265, &h265FieldSeq, false, false, 0, 13u, ""},
        {"h265 progressive source", Codec::H265, &h265Progressive, false, false, 0, std::nullopt,
         "progressive"},
        {"h265 fields, no pic_struct", Codec::H265, &h265FieldSeq, false, false, 0, std::nullopt,
         ""},
        {"h265 both source flags", Codec::H265, &h265Both, false, false, 0, std::nullopt, ""},
        {"h265 no source flag", Codec::H265, &h265, false, false, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fstool::PictureFields picture;
        picture.sps = c.sps;
        picture.fieldPicture = c.fieldPicture;
        picture.bottomField = c.bottomField;
        picture.bottomMinusTop = c.bottomMinusTop;
        picture.picStruct = c.picStruct;
        EXPECT_EQ(fstool::FieldOrderOf(c.codec, picture), c.expected);
    }
}

// ---------------------------------------------------------------- key frames

// An H.264 slice NAL unit: first_mb_in_slice 0, slice_type, pps 0; what
// follows is never read without the parameter sets.
Bytes H264Slice(int nalType, unsigned sliceType) {
    Bytes nal = {static_cast<std::uint8_t>(0x40 | nalType)};
    const Bytes body = BitWriter().Ue(0).Ue(sliceType).Ue(0).Bits(16, 0xFFFF).Finish();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

Bytes AccessUnit(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

TEST(KeyFrame, IdrOrAnIPictureThatIsItsOwnRecoveryPoint) {
    constexpr unsigned kP = 0, kB = 1, kI = 2, kIAll = 7, kSp = 3, kSi = 4;
    const Bytes recovery0 = Sei(Codec::H264, {H264RecoveryPoint(0)});
    const Bytes recovery3 = Sei(Codec::H264, {H264RecoveryPoint(3)});
    struct Case {
        const char* name;
        std::vector<Bytes> nals;
        bool key;
        char type;
    };
    const Case cases[] = {
        {"idr", {H264Slice(5, kIAll)}, true, 'I'},
        {"i, recovery point 0", {recovery0, H264Slice(1, kI)}, true, 'I'},
        {"si, recovery point 0", {recovery0, H264Slice(1, kSi)}, true, 'I'},
        {"i without a recovery point", {H264Slice(1, kIAll)}, false, 'I'},
        {"i, recovery point 3", {recovery3, H264Slice(1, kI)}, false, 'I'},
        {"p, recovery point 0", {recovery0, H264Slice(1, kP)}, false, 'P'},
        {"sp, recovery point 0", {recovery0, H264Slice(1, kSp)}, false, 'P'},
        {"i and p slices, recovery point 0",
         {recovery0, H264Slice(1, kI), H264Slice(1, kP)},
         false,
         'P'},
        {"i and b slices", {H264Slice(1, kI), H264Slice(1, kB), H264Slice(1, kP)}, false, 'B'},
        {"no slice, recovery point 0", {recovery0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fstool::FrameNals nals = fstool::NalsOf(Codec::H264, AccessUnit(c.nals));
        EXPECT_EQ(nals.keyFrame, c.key);
        EXPECT_EQ(nals.pictureType, c.type);
    }
}

// H.265: IRAP pictures are key frames; a slice's type needs its PPS, sent
// in an earlier frame and kept in the parameter sets.
TEST(KeyFrame, H265SliceTypesWithTheParameterSetsOfAnEarlierFrame) {
    const Bytes sps = FromHex(
        "42010101600000030090000003000003001ea020810596566924cafff000500076808"
        "0000003008000001e04");
    // pps 2 of sps 0, no dependent slices, no output flag, two extra
    // slice header bits.
    Bytes pps = {0x44, 0x01};
    const Bytes ppsBody = BitWriter().Ue(2).Ue(0).Bits(2, 0).Bits(3, 2).Bits(16, 0xFFFF).Finish();
    pps.insert(pps.end(), ppsBody.begin(), ppsBody.end());
    // first_slice_segment_in_pic_flag, (IRAP: no_output_of_prior_pics_flag),
    // slice_pic_parameter_set_id 2, the extra bits, slice_type.
    auto slice = [](int nalType, unsigned temporalIdPlus1, unsigned type) {
        Bytes nal = {static_cast<std::uint8_t>(nalType << 1),
                     static_cast<std::uint8_t>(temporalIdPlus1)};
        BitWriter bits;
        bits.Bits(1, 1);
        if (nalType >= 16 && nalType <= 23) bits.Bits(1, 0);
        const Bytes body = bits.Ue(2).Bits(2, 3).Ue(type).Bits(16, 0xFFFF).Finish();
        nal.insert(nal.end(), body.begin(), body.end());
        return nal;
    };
    fstool::KnownParameterSets sets;
    const fstool::FrameNals cra =
        fstool::NalsOf(Codec::H265, AccessUnit({sps, pps, slice(21, 1, 2)}), &sets);
    EXPECT_TRUE(cra.keyFrame);
    EXPECT_EQ(cra.pictureType, 'I');
    EXPECT_EQ(cra.temporalId, 0u);

    const fstool::FrameNals b = fstool::NalsOf(Codec::H265, AccessUnit({slice(1, 2, 0)}), &sets);
    EXPECT_FALSE(b.keyFrame);
    EXPECT_EQ(b.pictureType, 'B');
    EXPECT_EQ(b.temporalId, 1u);
    EXPECT_EQ(fstool::NalsOf(Codec::H265, AccessUnit({slice(1, 1, 1)}), &sets).pictureType, 'P');
    // Without the parameter sets the type is not known.
    EXPECT_EQ(fstool::NalsOf(Codec::H265, AccessUnit({slice(1, 1, 1)})).pictureType, 0);
}

// An H.264 Main SPS of 64x64 in MBAFF frames (frame_mbs_only_flag 0) with
// 4-bit frame numbers: pic_order_cnt_type `pocType`, its fields written by
// `pocFields`.
template <typename PocFields>
Bytes MbaffSps(unsigned pocType, PocFields pocFields) {
    BitWriter bits;
    bits.Bits(8, 77).Bits(8, 0).Bits(8, 30);
    bits.Ue(0);  // seq_parameter_set_id
    bits.Ue(0);  // log2_max_frame_num_minus4
    bits.Ue(pocType);
    pocFields(bits);
    bits.Ue(1).Bits(1, 0);  // max_num_ref_frames, gaps_in_frame_num_value_allowed_flag
    bits.Ue(3).Ue(1);       // 64 wide, 2 map units of 32 lines
    bits.Bits(1, 0);        // frame_mbs_only_flag
    bits.Bits(1, 1);        // mb_adaptive_frame_field_flag
    bits.Bits(3, 4);        // direct_8x8_inference_flag, no cropping, no VUI
    Bytes sps = {0x67};
    const Bytes body = bits.Finish();
    sps.insert(sps.end(), body.begin(), body.end());
    return sps;
}

// PPS `id` of SPS 0 with bottom_field_pic_order_in_frame_present_flag set.
Bytes PpsWithBottomFieldOffsets(unsigned id) {
    Bytes pps = {0x68};
    const Bytes body = BitWriter().Ue(id).Ue(0).Bits(1, 0).Bits(1, 1).Bits(16, 0xFFFF).Finish();
    pps.insert(pps.end(), body.begin(), body.end());
    return pps;
}

// H.264 field order from the slices of a picture without pic_struct:
// field_pic_flag and bottom_field_flag, or the bottom field's order count
// offset, with pic_order_cnt_type 0 and PPS 1.
TEST(FieldOrder, FromH264SliceHeaders) {
    const Bytes sps = MbaffSps(0, [](BitWriter& bits) {
        bits.Ue(0);  // log2_max_pic_order_cnt_lsb_minus4
    });
    const Bytes pps = PpsWithBottomFieldOffsets(1);

    struct Case {
        const char* name;
        int nalType;
        bool field, bottom;
        std::int32_t delta;  // delta_pic_order_cnt_bottom, frames only
        const char* expected;
    };
    const Case cases[] = {
        {"idr frame, bottom counted first", 5, false, false, -1, "bb"},
        {"idr frame, top counted first", 5, false, false, 1, "tt"},
        {"frame, bottom counted first", 1, false, false, -2, "bb"},
        {"frame, fields at one time", 1, false, false, 0, "progressive"},
        {"top field", 1, true, false, 0, "tt"},
        {"bottom field of an idr", 5, true, true, 0, "bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter bits;
        bits.Ue(0).Ue(7).Ue(1).Bits(4, 0);  // first_mb_in_slice, I, pps 1, frame_num
        bits.Bits(1, c.field ? 1 : 0);
        if (c.field) bits.Bits(1, c.bottom ? 1 : 0);
        if (c.nalType == 5) bits.Ue(3);  // idr_pic_id
        bits.Bits(4, 0);                 // pic_order_cnt_lsb
        if (!c.field) bits.Se(c.delta);
        Bytes slice = {static_cast<std::uint8_t>(0x60 | c.nalType)};
        const Bytes body = bits.Bits(16, 0xFFFF).Finish();
        slice.insert(slice.end(), body.begin(), body.end());
        const fstool::FrameNals nals = fstool::NalsOf(Codec::H264, AccessUnit({sps, pps, slice}));
        EXPECT_EQ(nals.fieldOrder, c.expected);
        EXPECT_EQ(nals.pictureType, 'I');
    }
}

// The few bytes at the front of a slice are read first; a header whose
// fields run past them (long codes, emulation prevention bytes among them)
// is read whole all the same.
TEST(FieldOrder, FromAnH264SliceHeaderLongerThanMost) {
    const Bytes sps = MbaffSps(0, [](BitWriter& bits) {
        bits.Ue(12);  // log2_max_pic_order_cnt_lsb_minus4: 16-bit counts
    });
    const Bytes pps = PpsWithBottomFieldOffsets(1);
    constexpr std::uint32_t kLongest = 0xFFFFFFFE;  // 31 zeros, then 32 bits
    BitWriter bits;
    bits.Ue(kLongest).Ue(7).Ue(1).Bits(4, 0).Bits(1, 0);  // first_mb_in_slice, I, pps 1, frame
    bits.Ue(kLongest);                                    // idr_pic_id
    bits.Bits(16, 0);                                     // pic_order_cnt_lsb
    bits.Se(0x7FFFFFFF);  // delta_pic_order_cnt_bottom: top counted first
    const Bytes body = bits.Bits(16, 0xFFFF).Finish();
    // Its runs of zeros take emulation prevention bytes.
    Bytes slice = {0x65};
    const Bytes escaped = framebuild::Escape(body);
    slice.insert(slice.end(), escaped.begin(), escaped.end());
    ASSERT_GT(slice.size(), 32u);
    const fstool::FrameNals nals = fstool::NalsOf(Codec::H264, AccessUnit({sps, pps, slice}));
    EXPECT_EQ(nals.pictureType, 'I');
    EXPECT_EQ(nals.fieldOrder, "tt");
}

// pic_order_cnt_type 1: a frame's bottom field is offset_for_top_to_bottom_field
// after its top one, plus the slice's delta_pic_order_cnt[1].
TEST(FieldOrder, FromH264OrderCountType1) {
    struct Case {
        const char* name;
        std::int32_t topToBottom;
        bool alwaysZero;  // delta_pic_order_always_zero_flag: no deltas sent
        std::int32_t delta1;
        const char* expected;
    };
    const Case cases[] = {
        {"offset alone", -1, true, 0, "bb"},
        {"offset and a delta", -1, false, 2, "tt"},
        {"a delta alone", 0, false, -3, "bb"},
        {"equal", 1, false, -1, "progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sps = MbaffSps(1, [&c](BitWriter& bits) {
            bits.Bits(1, c.alwaysZero ? 1 : 0)
                .Se(0)  // offset_for_non_ref_pic
                .Se(c.topToBottom)
                .Ue(0);  // num_ref_frames_in_pic_order_cnt_cycle
        });
        const Bytes pps = PpsWithBottomFieldOffsets(0);
        BitWriter bits;
        bits.Ue(0).Ue(7).Ue(0).Bits(4, 0).Bits(1, 0);  // first_mb, I, pps 0, frame_num, frame
        if (!c.alwaysZero) bits.Se(5).Se(c.delta1);    // delta_pic_order_cnt[0], [1]
        Bytes slice = {0x41};
        const Bytes body = bits.Bits(16, 0xFFFF).Finish();
        slice.insert(slice.end(), body.begin(), body.end());
        EXPECT_EQ(fstool::NalsOf(Codec::H264, AccessUnit({sps, pps, slice})).fieldOrder,
                  c.expected);
    }
}

// A frame's parameter sets count as sent again only when they are those of
// the frame before that held sets, byte for byte and in the same order.
TEST(ParameterSets, RepeatedOnlyWhenTheSameBytes) {
    const Bytes sps = {0x67, 0x42, 0xc0, 0x0a, 0xd1, 0xa6, 0x8a, 0x84, 0x26, 0x40};
    const Bytes pps = {0x68, 0xce, 0x38, 0x80};
    const Bytes otherPps = {0x68, 0xce, 0x3c, 0x80};
    const Bytes slice = {0x65, 0x88, 0x84, 0x00, 0x40};
    const struct {
        const char* name;
        std::vector<Bytes> nals;
        bool repeated;
    } frames[] = {
        {"the first", {sps, pps, slice}, false},
        {"the same again", {sps, pps, slice}, true},
        {"another PPS", {sps, otherPps, slice}, false},
        {"that again", {sps, otherPps, slice}, true},
        {"fewer sets", {sps, slice}, false},
        {"those again", {sps, slice}, true},
        {"more sets", {sps, otherPps, slice}, false},
        {"another order", {otherPps, sps, slice}, false},
        {"that order again", {otherPps, sps, slice}, true},
    };
    std::vector<std::uint8_t> last;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        Bytes data;
        for (const Bytes& nal : frame.nals) {
            data.insert(data.end(), {0, 0, 0, 1});
            data.insert(data.end(), nal.begin(), nal.end());
        }
        EXPECT_EQ(
            fstool::RepeatsParameterSets(Codec::H264, data, framebuild::SplitNalUnits(data), last),
            frame.repeated);
    }
}

}  // namespace
