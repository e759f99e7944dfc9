// Names and printable values of the user-data items.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framebuild.h"
#include "output/item_table.h"
#include "reading/frame_header_check.h"
#include "reading/library_calls.h"

namespace fstool {

// The seconds count of a time item: its first 4 bytes (fewer: the low bytes).
std::uint32_t TimeItemSeconds(std::span<const std::uint8_t> data);

std::string Hex(std::span<const std::uint8_t> bytes);

// The codec used to read user data: --codec when given, else the stream
// header's word2 when it holds a codec type code (as in files the tool
// makes), else the parameter sets in the first frame's data, else H.264.
struct CodecChoice {
    int videoType = SA_VIDEO_H264;
    std::string name;    // "h264" or "h265"
    std::string source;  // "--codec", "stream header", "frame data", "default"

    framebuild::Codec Codec() const {
        return videoType == SA_VIDEO_H265 ? framebuild::Codec::H265 : framebuild::Codec::H264;
    }
};
CodecChoice ChooseCodec(const std::string& option, const tStreamInfo& headerValues,
                        std::span<const std::uint8_t> firstFrameData = {});

// The frame data (the access unit) of a whole frame.
std::span<const std::uint8_t> FrameData(std::span<const std::uint8_t> frame,
                                        const FrameHeader& header);

}  // namespace fstool
