/*
 * Maps item kinds to names and tags, turns typed names into query codes and item bytes into
 * values, and picks the codec for reading user data. The names users type for a query are those
 * KindName prints, plus "all", so the two lists must stay in step.
 */
#include "item_text.h"

namespace fstool {

const char* KindName(ItemKind kind) {
    switch (kind) {
        case ItemKind::Time:
            return "time";
        case ItemKind::Item0001:
            return "0001";
        case ItemKind::ItemFEDA:
            return "feda";
        case ItemKind::ItemFED9:
            return "fed9";
        case ItemKind::Outputs:
            return "lpr";
    }
    return "?";
}

// Differs from KindName only for Time and Outputs, which give "fed3" and "fed5" here.
const char* KindTag(ItemKind kind) {
    switch (kind) {
        case ItemKind::Time:
            return "fed3";
        case ItemKind::Item0001:
            return "0001";
        case ItemKind::ItemFEDA:
            return "feda";
        case ItemKind::ItemFED9:
            return "fed9";
        case ItemKind::Outputs:
            return "fed5";
    }
    return "?";
}

// Matches exact lower-case names; anything else gives nullopt, not a default.
std::optional<int> QueryTypeOfName(std::string_view name) {
    if (name == "time") return GET_USERDATA_INFO_TIME;
    if (name == "0001") return GET_USERDATA_INFO_0001;
    if (name == "feda") return GET_USERDATA_INFO_FEDA;
    if (name == "fed9") return GET_USERDATA_INFO_FED9;
    if (name == "lpr") return GET_USERDATA_INFO_LPR;
    if (name == "all") return GET_USERDATA_INFO_ALL;
    return std::nullopt;
}

std::uint32_t TimeItemSeconds(std::span<const std::uint8_t> data) {
    std::uint32_t seconds = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
        // Lowest byte first: 80 51 01 00 (hex) gives 0x15180, or 86400 seconds.
        seconds |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    return seconds;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// The option wins over the header. An empty option matches neither name and falls through to
// word2.
CodecChoice ChooseCodec(const std::string& option, const tStreamInfo& headerValues) {
    if (option == "h264") return {SA_VIDEO_H264, "h264", "--codec"};
    if (option == "h265") return {SA_VIDEO_H265, "h265", "--codec"};
    const std::uint32_t code = headerValues.uiWord2;
    if (code == SA_VIDEO_H264 || code == SA_VIDEO_H264_ALT) {
        // The code is passed on as found, so SA_VIDEO_H264_ALT is not turned into SA_VIDEO_H264.
        return {static_cast<int>(code), "h264", "stream header"};
    }
    if (code == SA_VIDEO_H265) return {SA_VIDEO_H265, "h265", "stream header"};
    return {SA_VIDEO_H264, "h264", "default"};
}

}  // namespace fstool
