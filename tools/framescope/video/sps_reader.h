// Stream details from a sequence parameter set, the way a video prober
// shows them: picture size after cropping, profile, level, bit depth and
// chroma format, for H.264 and H.265 (main, main10, the range extensions).
// Only the fields up to the bit depth are read; what follows (the VUI among
// it) is left alone.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "framebuild.h"
#include "video/bit_reader.h"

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
    bool interlaced = false;       // H.264 frame_mbs_only_flag 0
    std::uint32_t id = 0;          // seq_parameter_set_id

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
