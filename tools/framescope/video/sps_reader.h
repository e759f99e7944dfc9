// Stream details from a sequence parameter set, the way a video prober
// shows them: picture size after cropping, profile, level, bit depth and
// chroma format, for H.264 and H.265 (main, main10, the range extensions);
// the video usability information (aspect ratio, colour, timing); and what
// slice headers and SEI messages of the stream are read with.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "framebuild.h"
#include "video/bit_reader.h"
#include "video/vui_reader.h"

namespace fstool {

struct StreamDetails {
    framebuild::Codec codec = framebuild::Codec::H264;
    std::uint32_t width = 0;       // after the cropping / conformance window
    std::uint32_t height = 0;      // frames, not fields, for interlaced H.264
    std::uint32_t codedWidth = 0;  // before cropping
    std::uint32_t codedHeight = 0;
    unsigned profileIdc = 0;  // profile_idc / general_profile_idc
    std::string profile;      // "High", "Main 10", or "profile N" when unknown
    unsigned levelIdc = 0;    // level_idc / general_level_idc
    std::string level;        // "3.1", "4", "1b"
    std::string tier;         // H.265: "Main" or "High"; H.264: empty
    unsigned bitDepthLuma = 8;
    unsigned bitDepthChroma = 8;
    unsigned chromaFormatIdc = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    std::string chromaFormat;      // "4:0:0", "4:2:0", "4:2:2", "4:4:4"
    // Whether pictures are interlaced, and in which field order, as the
    // first picture says (see FieldOrderOf): "progressive", "tt", "bb",
    // "tb", "bt"; empty when the stream does not say. Set by VideoDetails.
    std::string fieldOrder;
    bool Interlaced() const { return !fieldOrder.empty() && fieldOrder != "progressive"; }
    VuiFacts vui;

    // What slice headers and SEI messages are read with.
    std::uint32_t id = 0;      // seq_parameter_set_id
    bool frameMbsOnly = true;  // H.264: no field pictures, no MBAFF
    bool mbaff = false;        // H.264 mb_adaptive_frame_field_flag
    bool separatePlanes = false;
    unsigned log2MaxFrameNum = 4;  // H.264
    unsigned pocType = 0;          // H.264 pic_order_cnt_type
    unsigned log2MaxPocLsb = 4;
    bool deltaPocAlwaysZero = false;  // H.264 delta_pic_order_always_zero_flag
    std::int64_t pocTopToBottom = 0;  // H.264 offset_for_top_to_bottom_field
    bool progressiveSource = false;   // H.265 general_progressive_source_flag
    bool interlacedSource = false;    // H.265 general_interlaced_source_flag
    unsigned log2CtbSize = 4;         // H.265 coding tree block size

    bool operator==(const StreamDetails&) const = default;
};

// An SPS that cannot be read: cut short, or a value out of its range.
using SpsError = BitstreamError;

// `nal` is one SPS NAL unit from its header byte(s) on, without the start
// code, emulation prevention still in place (as it lies in the stream).
// Throws SpsError.
StreamDetails ReadSps(framebuild::Codec codec, std::span<const std::uint8_t> nal);

// The NAL unit type of a sequence parameter set: 7 (H.264), 33 (H.265).
int SpsNalType(framebuild::Codec codec);

}  // namespace fstool
