// Stream files taken apart by the tests, independently of the tool: the
// stream header, then whole frames by their uiFrameLen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framebuild.h"

namespace tooltest {

struct Frame {
    std::size_t offset = 0;
    framebuild::Bytes bytes;  // the whole frame

    std::uint32_t FrameId() const;
    std::uint32_t AbsTime() const;
    std::uint32_t DataLen() const;
    std::uint16_t Flags() const;
    std::uint8_t FrameType() const;
    std::span<const std::uint8_t> Data() const;
};

struct Stream {
    framebuild::Bytes header;
    std::vector<Frame> frames;
};

// Throws std::runtime_error when the bytes are not a stream of whole frames.
Stream ParseStream(const framebuild::Bytes& file);

// An Annex B stream without its parameter sets (H.264 SPS and PPS, H.265
// VPS, SPS and PPS): nothing in it names the codec but the NAL headers of
// its slices, SEI and delimiters.
framebuild::Bytes WithoutParameterSets(const framebuild::Bytes& annexb, framebuild::Codec codec);

// An H.264 stream file whose frame i carries the user data items
// frames[i] (ids and times counting up from 0 and 2026-01-01).
framebuild::Bytes StreamOfItems(const std::vector<std::vector<framebuild::Item>>& frames);

// The outputs item of a frame whose user data makes the library write a
// record: too short to hold its count.
framebuild::Item RefusedOutputsItem();

std::uint16_t Le16(const std::uint8_t* p);
std::uint32_t Le32(const std::uint8_t* p);

}  // namespace tooltest
