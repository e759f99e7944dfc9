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
#include <vector>

#include "annexb.h"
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

// How well the NAL headers of an access unit fit a codec: how many of them
// are headers that the codec writes (the type one it defines for this
// layer, nal_ref_idc or the temporal id as the type requires, the base
// layer of H.265), and how many of those are slices (not data partitions).
// The other codec's units fit badly: H.264 slices and delimiters read as
// H.265 have a nuh_layer_id of 32 or more or an unspecified type; H.265
// slices, delimiters and SEI read as H.264 are SEI with a nal_ref_idc or
// unspecified types. Used where the codec was given rather than found.
struct HeaderFit {
    std::size_t fitting = 0;
    std::size_t slices = 0;  // fitting slices
    std::size_t total = 0;
};
void AddHeaderFit(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                  const std::vector<framebuild::NalUnit>& nals, HeaderFit& fit);

}  // namespace fstool
