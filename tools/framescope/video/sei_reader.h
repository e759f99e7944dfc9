// The SEI messages that say how a picture is shown and where decoding may
// start: picture timing (pic_struct) and recovery point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framebuild.h"
#include "video/sps_reader.h"

namespace fstool {

struct SeiFacts {
    // recovery_frame_cnt (H.264) or recovery_poc_cnt (H.265) of a recovery
    // point message: 0 when the picture itself is the recovery point.
    std::optional<std::int64_t> recoveryCount;
    // pic_struct of a picture timing message.
    std::optional<unsigned> picStruct;
};

// Adds what the messages of one SEI NAL unit (`nal` as ReadSps takes it)
// say to `facts`. `sps` is the active SPS, which the picture timing
// message is read with; without it that message is passed over. A message
// whose size runs past the NAL unit ends the reading. Throws
// BitstreamError when a message read is cut short.
void ReadSei(framebuild::Codec codec, std::span<const std::uint8_t> nal, const StreamDetails* sps,
             SeiFacts& facts);

// The NAL unit type of an SEI: 6 (H.264), 39 (H.265 prefix SEI).
int SeiNalType(framebuild::Codec codec);

}  // namespace fstool
