// Tells H.264 from H.265 by the parameter sets of an Annex B stream. The two
// codecs' NAL headers cannot be mistaken for each other's parameter sets:
// an H.265 VPS, SPS or PPS of the base layer begins 40 01, 42 01 or 44 01,
// which H.264 reads as NAL types 0, 2 and 4; an H.264 SPS header byte
// (type 7) is odd, which H.265 reads as a nuh_layer_id of 32 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "framebuild.h"

namespace fstool {

struct DetectedCodec {
    framebuild::Codec codec;
    std::size_t offset;  // of the start code of the NAL unit that told
    std::string what;    // "an H.264 sequence parameter set"
};

// The codec of the first NAL unit in `stream` that is a parameter set of
// either codec; nullopt when there is none.
std::optional<DetectedCodec> DetectCodec(std::span<const std::uint8_t> stream);

// "h264" / "h265"
const char* CodecName(framebuild::Codec codec);

}  // namespace fstool
