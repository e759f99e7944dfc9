// Names and printable values of the user-data items.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "item_table.h"
#include "library_calls.h"

namespace fstool {

// The seconds count of a time item: its first 4 bytes (fewer: the low bytes).
std::uint32_t TimeItemSeconds(std::span<const std::uint8_t> data);

std::string Hex(std::span<const std::uint8_t> bytes);

// The codec used to read user data: --codec when given, else the stream
// header's word2 when it holds a codec type code (as in files the tool
// makes), else H.264.
struct CodecChoice {
    int videoType = SA_VIDEO_H264;
    std::string name;    // "h264" or "h265"
    std::string source;  // "--codec", "stream header", "default"
};
CodecChoice ChooseCodec(const std::string& option, const tStreamInfo& headerValues);

}  // namespace fstool
