/*
 * Turns an H.264 or H.265 sequence parameter set into a StreamDetails: picture size, chroma
 * format, bit depths, profile and level names, and the field lengths that slice headers are read
 * with. ReadSps unescapes the NAL unit, checks its type and hands one BitReader to ReadH264 or
 * ReadH265. The fields have no positions of their own, so even unwanted ones must be read or
 * skipped in stream order. Scaling lists, reference sets and VUI are read by helpers that move the
 * same reader on.
 */
#include "video/sps_reader.h"

#include <string>

#include "video/bit_reader.h"
#include "video/scaling_lists.h"
#include "video/short_term_ref_sets.h"

namespace fstool {

namespace {

using framebuild::Codec;

const char* ChromaFormatName(unsigned idc) {
    static constexpr const char* kNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    return kNames[idc & 3u];
}

// SubWidthC and SubHeightC of the chroma format; 1 and 1 without chroma
// arrays (monochrome, or separately coded colour planes).
struct ChromaSubsampling {
    // Also the values for 4:4:4, where chroma has the size of luma.
    unsigned x = 1;
    unsigned y = 1;
};
// Callers pass 0 for separately coded planes, whatever the chroma format says.
ChromaSubsampling SubsamplingOf(unsigned chromaArrayType) {
    if (chromaArrayType == 1) return {2, 2};
    if (chromaArrayType == 2) return {2, 1};
    return {1, 1};
}

// Picture size less the cropped edges, each edge counted in `unitX` /
// `unitY` samples; a window larger than the picture is refused.
void Crop(StreamDetails& d, std::uint64_t unitX, std::uint64_t unitY, std::uint32_t left,
          std::uint32_t right, std::uint32_t top, std::uint32_t bottom) {
    // Summed in 64 bits, as two large Exp-Golomb values could wrap in 32 and pass the check below.
    // For a 1920x1088 4:2:0 frame a bottom offset of 4 cuts 2 * 4 = 8 rows, leaving 1080.
    const std::uint64_t cutX = unitX * (std::uint64_t{left} + right);
    const std::uint64_t cutY = unitY * (std::uint64_t{top} + bottom);
    // Equality is refused too, so the width and height left are at least 1.
    if (cutX >= d.codedWidth || cutY >= d.codedHeight) {
        throw SpsError("the cropping window is larger than the picture");
    }
    d.width = static_cast<std::uint32_t>(d.codedWidth - cutX);
    d.height = static_cast<std::uint32_t>(d.codedHeight - cutY);
}

std::string H264Profile(unsigned idc, unsigned constraints) {
    // The first constraint flag read is the top bit, 0x80, so set1 is 0x40 and set3 is 0x10.
    const bool set1 = (constraints & 0x40u) != 0;
    const bool set3 = (constraints & 0x10u) != 0;
    switch (idc) {
        case 66:
            return set1 ? "Constrained Baseline" : "Baseline";
        case 77:
            return "Main";
        case 88:
            return "Extended";
        case 100:
            return "High";
        case 110:
            return set3 ? "High 10 Intra" : "High 10";
        case 122:
            return set3 ? "High 4:2:2 Intra" : "High 4:2:2";
        case 244:
            return set3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
        case 44:
            return "CAVLC 4:4:4 Intra";
        default:
            return "profile " + std::to_string(idc);
    }
}

// level_idc is ten times the level ("3.1" is 31); 9, and 11 with
// constraint_set3_flag in the profiles up to Extended, are level 1b.
std::string H264Level(unsigned idc, unsigned profileIdc, unsigned constraints) {
    const bool set3 = (constraints & 0x10u) != 0;
    if (idc == 9 ||
        (idc == 11 && set3 && (profileIdc == 66 || profileIdc == 77 || profileIdc == 88))) {
        return "1b";
    }
    // A whole level gets no decimal: 40 becomes "4", 31 becomes "3.1".
    std::string text = std::to_string(idc / 10);
    if (idc % 10 != 0) text += "." + std::to_string(idc % 10);
    return text;
}

// Tells whether the SPS has the chroma format, bit depth and scaling matrix fields. A wrong answer
// for a profile would make ReadH264 misread everything after the id.
bool H264HasChromaFields(unsigned idc) {
    switch (idc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

StreamDetails ReadH264(BitReader& bits) {
    StreamDetails d;
    d.codec = Codec::H264;
    d.profileIdc = bits.Bits(8);
    const unsigned constraints = bits.Bits(8);
    d.levelIdc = bits.Bits(8);
    d.id = bits.UeAtMost(31, "seq_parameter_set_id");
    // For the other profiles these fields are absent and `d` keeps its initial values.
    if (H264HasChromaFields(d.profileIdc)) {
        d.chromaFormatIdc = bits.UeAtMost(3, "chroma_format_idc");
        if (d.chromaFormatIdc == 3) d.separatePlanes = bits.Flag();
        d.bitDepthLuma = 8 + bits.UeAtMost(6, "bit_depth_luma_minus8");
        d.bitDepthChroma = 8 + bits.UeAtMost(6, "bit_depth_chroma_minus8");
        bits.Skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (bits.Flag()) SkipH264ScalingMatrix(bits, d.chromaFormatIdc);
    }
    // Kept because a slice header holds frame_num in this many bits, 4 to 16.
    d.log2MaxFrameNum = 4 + bits.UeAtMost(12, "log2_max_frame_num_minus4");
    d.pocType = bits.UeAtMost(2, "pic_order_cnt_type");
    // Type 2 has no fields here, so neither branch runs for it.
    if (d.pocType == 0) {
        d.log2MaxPocLsb = 4 + bits.UeAtMost(12, "log2_max_pic_order_cnt_lsb_minus4");
    } else if (d.pocType == 1) {
        d.deltaPocAlwaysZero = bits.Flag();
        bits.Se();  // offset_for_non_ref_pic
        // The slice header reader starts from this value for the bottom field's offset when the
        // type is 1.
        d.pocTopToBottom = bits.Se();
        const std::uint32_t cycle = bits.UeAtMost(255, "num_ref_frames_in_pic_order_cnt_cycle");
        for (std::uint32_t i = 0; i < cycle; ++i) bits.Se();
    }
    bits.Ue();     // max_num_ref_frames
    bits.Skip(1);  // gaps_in_frame_num_value_allowed_flag
    // 2^16 macroblocks a side is far beyond any level and keeps sizes in 32 bits.
    const std::uint32_t widthMbs = bits.UeAtMost(0xFFFF, "pic_width_in_mbs_minus1") + 1;
    const std::uint32_t heightUnits = bits.UeAtMost(0xFFFF, "pic_height_in_map_units_minus1") + 1;
    d.frameMbsOnly = bits.Flag();
    if (!d.frameMbsOnly) d.mbaff = bits.Flag();
    bits.Skip(1);  // direct_8x8_inference_flag
    d.codedWidth = widthMbs * 16;
    // A map unit is one macroblock row when all pictures are frames, else two. So 68 units give 68
    // * 16 = 1088 rows, and 34 units with fields allowed give 2 * 34 * 16 = 1088 as well.
    d.codedHeight = (d.frameMbsOnly ? 1u : 2u) * heightUnits * 16;
    d.width = d.codedWidth;
    d.height = d.codedHeight;
    if (bits.Flag()) {  // frame_cropping_flag
        const std::uint32_t left = bits.Ue();
        const std::uint32_t right = bits.Ue();
        const std::uint32_t top = bits.Ue();
        const std::uint32_t bottom = bits.Ue();
        const ChromaSubsampling sub = SubsamplingOf(d.separatePlanes ? 0 : d.chromaFormatIdc);
        // Vertical crop offsets count rows of a field where fields are allowed, so each one cuts
        // twice as many frame rows.
        const unsigned fieldFactor = d.frameMbsOnly ? 1u : 2u;
        Crop(d, sub.x, std::uint64_t{sub.y} * fieldFactor, left, right, top, bottom);
    }
    if (bits.Flag()) d.vui = ReadH264Vui(bits);  // vui_parameters_present_flag
    d.profile = H264Profile(d.profileIdc, constraints);
    d.level = H264Level(d.levelIdc, d.profileIdc, constraints);
    return d;
}

std::string H265Profile(unsigned idc, std::uint32_t compatibility) {
    // A profile of 0 may still say what it is compatible with.
    if (idc == 0) {
        for (unsigned j = 1; j < 32; ++j) {
            // Flag 0 was read first and is bit 31, so flag 2 is found by a shift of 29. The lowest
            // flag set from 1 up wins.
            if ((compatibility >> (31 - j) & 1u) != 0) {
                idc = j;
                break;
            }
        }
    }
    switch (idc) {
        case 1:
            return "Main";
        case 2:
            return "Main 10";
        case 3:
            return "Main Still Picture";
        case 4:
            return "Rext";
        case 5:
            return "High Throughput";
        case 9:
            return "Screen Content";
        default:
            return "profile " + std::to_string(idc);
    }
}

// general_level_idc is thirty times the level ("4.1" is 123).
std::string H265Level(unsigned idc) {
    std::string text = std::to_string(idc / 30);
    // Each tenth of a level is 3 units: 186 is 6 * 30 + 6, which gives "6.2".
    const unsigned tenths = idc % 30 / 3;
    if (tenths != 0) text += "." + std::to_string(tenths);
    return text;
}

// From log2_max_pic_order_cnt_lsb_minus4 to the VUI (7.3.2.2.1).
void ReadH265Rest(BitReader& bits, StreamDetails& d, std::uint32_t subLayers) {
    d.log2MaxPocLsb = 4 + bits.UeAtMost(12, "log2_max_pic_order_cnt_lsb_minus4");
    const bool orderingForEach = bits.Flag();  // sps_sub_layer_ordering_info_present_flag
    // `subLayers` is the count less one, hence the inclusive bound. With 2, the loop runs three
    // times if the flag is set, otherwise once.
    for (std::uint32_t i = orderingForEach ? 0 : subLayers; i <= subLayers; ++i) {
        bits.Ue();  // sps_max_dec_pic_buffering_minus1
        bits.Ue();  // sps_max_num_reorder_pics
        bits.Ue();  // sps_max_latency_increase_plus1
    }
    const std::uint32_t log2MinCb = 3 + bits.UeAtMost(3, "log2_min_luma_coding_block_size_minus3");
    // `log2MinCb` is 3 to 6, so the limit can't go below 0 and the sum is at most 6, a 64x64
    // block. Slice headers need it to work out the length of the segment address.
    d.log2CtbSize =
        log2MinCb + bits.UeAtMost(6 - log2MinCb, "log2_diff_max_min_luma_coding_block_size");
    for (int i = 0; i < 4; ++i) bits.Ue();  // transform block sizes and depths
    // The second flag exists only when the first is set; the short circuit keeps it from being
    // read otherwise.
    if (bits.Flag() &&
        bits.Flag()) {  // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        SkipH265ScalingListData(bits);
    }
    bits.Skip(2);       // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (bits.Flag()) {  // pcm_enabled_flag
        bits.Skip(8);   // pcm sample bit depths
        bits.Ue();      // log2_min_pcm_luma_coding_block_size_minus3
        bits.Ue();      // log2_diff_max_min_pcm_luma_coding_block_size
        bits.Skip(1);   // pcm_loop_filter_disabled_flag
    }
    // The count is read before the call, so the reader already stands at the first set.
    SkipShortTermRefPicSets(bits, bits.UeAtMost(64, "num_short_term_ref_pic_sets"));
    if (bits.Flag()) {  // long_term_ref_pics_present_flag
        const std::uint32_t count = bits.UeAtMost(32, "num_long_term_ref_pics_sps");
        // Each entry is an order count of `log2MaxPocLsb` bits and one flag, so that length has to
        // be known by now.
        for (std::uint32_t i = 0; i < count; ++i) bits.Skip(d.log2MaxPocLsb + 1);
    }
    bits.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    if (bits.Flag()) d.vui = ReadH265Vui(bits);  // vui_parameters_present_flag
}

StreamDetails ReadH265(BitReader& bits) {
    StreamDetails d;
    d.codec = Codec::H265;
    bits.Skip(4);                                  // sps_video_parameter_set_id
    const std::uint32_t subLayers = bits.Bits(3);  // sps_max_sub_layers_minus1
    // Three bits can hold 7, which the standard doesn't allow.
    if (subLayers > 6)
        throw SpsError("sps_max_sub_layers_minus1 " + std::to_string(subLayers) + " is above 6");
    bits.Skip(1);  // sps_temporal_id_nesting_flag
    // profile_tier_level(1, sps_max_sub_layers_minus1)
    bits.Skip(2);  // general_profile_space
    d.tier = bits.Flag() ? "High" : "Main";
    d.profileIdc = bits.Bits(5);
    const std::uint32_t compatibility = bits.Bits(32);
    d.progressiveSource = bits.Flag();
    d.interlacedSource = bits.Flag();
    // With the two source flags this makes 48 bits; the profile space, tier, profile and
    // compatibility flags before them make 40.
    bits.Skip(2 + 43 + 1);  // non-packed, frame-only, constraint flags, inbld/reserved
    d.levelIdc = bits.Bits(8);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.Flag();
        levelPresent[i] = bits.Flag();
    }
    // The flag pairs are padded to eight whenever there are sub-layers: with 2 of them, 4 bits of
    // flags and 12 reserved bits.
    if (subLayers > 0) bits.Skip(2 * (8 - subLayers));  // reserved_zero_2bits
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        // A sub-layer profile has the same 88-bit layout as the general one, and its level is 8
        // bits.
        if (profilePresent[i]) bits.Skip(88);
        if (levelPresent[i]) bits.Skip(8);
    }
    d.id = bits.UeAtMost(15, "sps_seq_parameter_set_id");
    d.chromaFormatIdc = bits.UeAtMost(3, "chroma_format_idc");
    if (d.chromaFormatIdc == 3) d.separatePlanes = bits.Flag();
    // Sizes of up to 2^16 samples a side, far beyond any level.
    d.codedWidth = bits.UeAtMost(0xFFFF, "pic_width_in_luma_samples");
    d.codedHeight = bits.UeAtMost(0xFFFF, "pic_height_in_luma_samples");
    // Unlike H.264, the size is coded directly and not less one, so 0 can appear in the stream.
    if (d.codedWidth == 0 || d.codedHeight == 0) throw SpsError("a picture size of 0");
    d.width = d.codedWidth;
    d.height = d.codedHeight;
    if (bits.Flag()) {  // conformance_window_flag
        const std::uint32_t left = bits.Ue();
        const std::uint32_t right = bits.Ue();
        const std::uint32_t top = bits.Ue();
        const std::uint32_t bottom = bits.Ue();
        const ChromaSubsampling sub = SubsamplingOf(d.separatePlanes ? 0 : d.chromaFormatIdc);
        // No field factor here, unlike H.264: the offsets count in chroma units of the coded
        // picture.
        Crop(d, sub.x, sub.y, left, right, top, bottom);
    }
    d.bitDepthLuma = 8 + bits.UeAtMost(8, "bit_depth_luma_minus8");
    d.bitDepthChroma = 8 + bits.UeAtMost(8, "bit_depth_chroma_minus8");
    ReadH265Rest(bits, d, subLayers);
    d.profile = H265Profile(d.profileIdc, compatibility);
    d.level = H265Level(d.levelIdc);
    return d;
}

}  // namespace

int SpsNalType(Codec codec) { return codec == Codec::H264 ? 7 : 33; }

// `nal` starts at the NAL unit header, without a start code.
StreamDetails ReadSps(Codec codec, std::span<const std::uint8_t> nal) {
    const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal);
    BitReader bits(rbsp);
    if (codec == Codec::H264) {
        // The type is the low 5 bits of the one header byte: 0x67 % 32 is 7.
        if (bits.Bits(8) % 32 != 7) throw SpsError("not a sequence parameter set");
    } else if (bits.Bits(16) >> 9 != 33) {
        throw SpsError("not a sequence parameter set");
    }
    StreamDetails d = codec == Codec::H264 ? ReadH264(bits) : ReadH265(bits);
    // Named from the coded format, so separately coded planes still show as 4:4:4.
    d.chromaFormat = ChromaFormatName(d.chromaFormatIdc);
    return d;
}

}  // namespace fstool
