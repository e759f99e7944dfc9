#include "video/sps_reader.h"

#include <string>

#include "video/bit_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

std::uint32_t UeAtMost(BitReader& bits, std::uint32_t limit, const char* name) {
    const std::uint32_t value = bits.Ue();
    if (value > limit) {
        throw SpsError(std::string(name) + " " + std::to_string(value) + " is above " +
                       std::to_string(limit));
    }
    return value;
}

const char* ChromaFormatName(unsigned idc) {
    static constexpr const char* kNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    return kNames[idc & 3u];
}

// SubWidthC and SubHeightC of the chroma format; 1 and 1 without chroma
// arrays (monochrome, or separately coded colour planes).
struct ChromaSubsampling {
    unsigned x = 1;
    unsigned y = 1;
};
ChromaSubsampling SubsamplingOf(unsigned chromaArrayType) {
    if (chromaArrayType == 1) return {2, 2};
    if (chromaArrayType == 2) return {2, 1};
    return {1, 1};
}

// Picture size less the cropped edges, each edge counted in `unitX` /
// `unitY` samples; a window larger than the picture is refused.
void Crop(StreamDetails& d, std::uint64_t unitX, std::uint64_t unitY, std::uint32_t left,
          std::uint32_t right, std::uint32_t top, std::uint32_t bottom) {
    const std::uint64_t cutX = unitX * (std::uint64_t{left} + right);
    const std::uint64_t cutY = unitY * (std::uint64_t{top} + bottom);
    if (cutX >= d.codedWidth || cutY >= d.codedHeight) {
        throw SpsError("the cropping window is larger than the picture");
    }
    d.width = static_cast<std::uint32_t>(d.codedWidth - cutX);
    d.height = static_cast<std::uint32_t>(d.codedHeight - cutY);
}

std::string H264Profile(unsigned idc, unsigned constraints) {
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
    std::string text = std::to_string(idc / 10);
    if (idc % 10 != 0) text += "." + std::to_string(idc % 10);
    return text;
}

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

void SkipScalingList(BitReader& bits, int size) {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const std::int64_t delta = bits.Se();
            if (delta < -128 || delta > 127) throw SpsError("delta_scale out of range");
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

StreamDetails ReadH264(BitReader& bits) {
    StreamDetails d;
    d.codec = Codec::H264;
    d.profileIdc = bits.Bits(8);
    const unsigned constraints = bits.Bits(8);
    d.levelIdc = bits.Bits(8);
    d.id = UeAtMost(bits, 31, "seq_parameter_set_id");
    bool separatePlanes = false;
    if (H264HasChromaFields(d.profileIdc)) {
        d.chromaFormatIdc = UeAtMost(bits, 3, "chroma_format_idc");
        if (d.chromaFormatIdc == 3) separatePlanes = bits.Flag();
        d.bitDepthLuma = 8 + UeAtMost(bits, 6, "bit_depth_luma_minus8");
        d.bitDepthChroma = 8 + UeAtMost(bits, 6, "bit_depth_chroma_minus8");
        bits.Skip(1);       // qpprime_y_zero_transform_bypass_flag
        if (bits.Flag()) {  // seq_scaling_matrix_present_flag
            const int lists = d.chromaFormatIdc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                if (bits.Flag()) SkipScalingList(bits, i < 6 ? 16 : 64);
            }
        }
    }
    UeAtMost(bits, 12, "log2_max_frame_num_minus4");
    const std::uint32_t pocType = UeAtMost(bits, 2, "pic_order_cnt_type");
    if (pocType == 0) {
        UeAtMost(bits, 12, "log2_max_pic_order_cnt_lsb_minus4");
    } else if (pocType == 1) {
        bits.Skip(1);  // delta_pic_order_always_zero_flag
        bits.Se();     // offset_for_non_ref_pic
        bits.Se();     // offset_for_top_to_bottom_field
        const std::uint32_t cycle = UeAtMost(bits, 255, "num_ref_frames_in_pic_order_cnt_cycle");
        for (std::uint32_t i = 0; i < cycle; ++i) bits.Se();
    }
    bits.Ue();     // max_num_ref_frames
    bits.Skip(1);  // gaps_in_frame_num_value_allowed_flag
    // 2^16 macroblocks a side is far beyond any level and keeps sizes in 32 bits.
    const std::uint32_t widthMbs = UeAtMost(bits, 0xFFFF, "pic_width_in_mbs_minus1") + 1;
    const std::uint32_t heightUnits = UeAtMost(bits, 0xFFFF, "pic_height_in_map_units_minus1") + 1;
    const bool frameMbsOnly = bits.Flag();
    if (!frameMbsOnly) bits.Skip(1);  // mb_adaptive_frame_field_flag
    bits.Skip(1);                     // direct_8x8_inference_flag
    d.interlaced = !frameMbsOnly;
    d.codedWidth = widthMbs * 16;
    d.codedHeight = (frameMbsOnly ? 1u : 2u) * heightUnits * 16;
    d.width = d.codedWidth;
    d.height = d.codedHeight;
    if (bits.Flag()) {  // frame_cropping_flag
        const std::uint32_t left = bits.Ue();
        const std::uint32_t right = bits.Ue();
        const std::uint32_t top = bits.Ue();
        const std::uint32_t bottom = bits.Ue();
        const ChromaSubsampling sub = SubsamplingOf(separatePlanes ? 0 : d.chromaFormatIdc);
        const unsigned fieldFactor = frameMbsOnly ? 1u : 2u;
        Crop(d, sub.x, std::uint64_t{sub.y} * fieldFactor, left, right, top, bottom);
    }
    d.profile = H264Profile(d.profileIdc, constraints);
    d.level = H264Level(d.levelIdc, d.profileIdc, constraints);
    return d;
}

std::string H265Profile(unsigned idc, std::uint32_t compatibility) {
    // A profile of 0 may still say what it is compatible with.
    if (idc == 0) {
        for (unsigned j = 1; j < 32; ++j) {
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
    const unsigned tenths = idc % 30 / 3;
    if (tenths != 0) text += "." + std::to_string(tenths);
    return text;
}

StreamDetails ReadH265(BitReader& bits) {
    StreamDetails d;
    d.codec = Codec::H265;
    bits.Skip(4);                                  // sps_video_parameter_set_id
    const std::uint32_t subLayers = bits.Bits(3);  // sps_max_sub_layers_minus1
    if (subLayers > 6)
        throw SpsError("sps_max_sub_layers_minus1 " + std::to_string(subLayers) + " is above 6");
    bits.Skip(1);  // sps_temporal_id_nesting_flag
    // profile_tier_level(1, sps_max_sub_layers_minus1)
    bits.Skip(2);  // general_profile_space
    d.tier = bits.Flag() ? "High" : "Main";
    d.profileIdc = bits.Bits(5);
    const std::uint32_t compatibility = bits.Bits(32);
    bits.Skip(4 + 43 + 1);  // source flags, constraint flags, inbld/reserved
    d.levelIdc = bits.Bits(8);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.Flag();
        levelPresent[i] = bits.Flag();
    }
    if (subLayers > 0) bits.Skip(2 * (8 - subLayers));  // reserved_zero_2bits
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if (profilePresent[i]) bits.Skip(88);
        if (levelPresent[i]) bits.Skip(8);
    }
    d.id = UeAtMost(bits, 15, "sps_seq_parameter_set_id");
    d.chromaFormatIdc = UeAtMost(bits, 3, "chroma_format_idc");
    bool separatePlanes = false;
    if (d.chromaFormatIdc == 3) separatePlanes = bits.Flag();
    // Sizes of up to 2^16 samples a side, far beyond any level.
    d.codedWidth = UeAtMost(bits, 0xFFFF, "pic_width_in_luma_samples");
    d.codedHeight = UeAtMost(bits, 0xFFFF, "pic_height_in_luma_samples");
    if (d.codedWidth == 0 || d.codedHeight == 0) throw SpsError("a picture size of 0");
    d.width = d.codedWidth;
    d.height = d.codedHeight;
    if (bits.Flag()) {  // conformance_window_flag
        const std::uint32_t left = bits.Ue();
        const std::uint32_t right = bits.Ue();
        const std::uint32_t top = bits.Ue();
        const std::uint32_t bottom = bits.Ue();
        const ChromaSubsampling sub = SubsamplingOf(separatePlanes ? 0 : d.chromaFormatIdc);
        Crop(d, sub.x, sub.y, left, right, top, bottom);
    }
    d.bitDepthLuma = 8 + UeAtMost(bits, 8, "bit_depth_luma_minus8");
    d.bitDepthChroma = 8 + UeAtMost(bits, 8, "bit_depth_chroma_minus8");
    d.profile = H265Profile(d.profileIdc, compatibility);
    d.level = H265Level(d.levelIdc);
    return d;
}

}  // namespace

int SpsNalType(Codec codec) { return codec == Codec::H264 ? 7 : 33; }

StreamDetails ReadSps(Codec codec, std::span<const std::uint8_t> nal) {
    const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal);
    BitReader bits(rbsp);
    if (codec == Codec::H264) {
        if (bits.Bits(8) % 32 != 7) throw SpsError("not a sequence parameter set");
    } else if (bits.Bits(16) >> 9 != 33) {
        throw SpsError("not a sequence parameter set");
    }
    StreamDetails d = codec == Codec::H264 ? ReadH264(bits) : ReadH265(bits);
    d.chromaFormat = ChromaFormatName(d.chromaFormatIdc);
    return d;
}

}  // namespace fstool
