// Makes stream files from access units: the stream header the tool writes,
// and one frame per access unit with the unit's user data in an SEI NAL
// unit in front of its first slice, optionally encrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "video/known_parameter_sets.h"

namespace fstool {

// The stream header of files made by the tool: word0 1 (the tool's layout),
// word2 the codec type code (21 H.264, 23 H.265), word4 frames per second.
framebuild::Bytes ToolStreamHeader(framebuild::Codec codec, std::uint16_t framesPerSecond);

int VideoTypeOf(framebuild::Codec codec);

struct FramePlan {
    std::uint32_t frameId = 0;
    std::uint32_t seconds = 0;                 // the time item and the header's uiAbsTime
    std::vector<framebuild::Item> extraItems;  // after the time item
    std::uint8_t blockNumA = 0;
    std::uint8_t blockNumB = 0;
    std::uint16_t blockSize = 0;
};

// Frame type of the tool's frames: 1 for an access unit that holds a key
// frame (as NalsOf decides it), 2 for any other. `sets` holds the parameter
// sets of the access units before, for those that do not carry their own.
std::uint8_t FrameTypeOf(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                         const std::vector<framebuild::NalUnit>& nals,
                         KnownParameterSets* sets = nullptr);

// An SEI NAL unit whose first message has payload type 240: the user data
// of a frame, as the library looks for it.
bool IsUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                   const framebuild::NalUnit& nal);

// Whether the access unit already carries user data (an earlier pack's, say).
bool HasUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                    const std::vector<framebuild::NalUnit>& nals);

// The access unit with its user-data SEI NAL units left out; `stripped`
// counts them.
framebuild::Bytes WithoutUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                                     const std::vector<framebuild::NalUnit>& nals,
                                     std::size_t& stripped);

// The frame of one access unit, whose user data SEI (the plan's time item
// and items) replaces any that the unit carries. Throws std::length_error
// when the frame would be longer than the format allows.
framebuild::Bytes BuildFrame(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                             const std::vector<framebuild::NalUnit>& nals, const FramePlan& plan,
                             KnownParameterSets* sets = nullptr);

// The smallest frame that can be encrypted (header and the 64 bytes covered).
constexpr std::size_t kMinEncryptableFrame = 96;

}  // namespace fstool
