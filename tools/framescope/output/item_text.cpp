/*
 * Small helpers that turn raw frame and item bytes into values or text, and settle which codec a
 * stream is read as.
 */
#include "output/item_text.h"

#include "video/codec_detect.h"

namespace fstool {

std::uint32_t TimeItemSeconds(std::span<const std::uint8_t> data) {
    std::uint32_t seconds = 0;
    // Lowest byte first: 10 02 00 00 (hex) gives 0x210, or 528. Missing bytes count as zero, and
    // those past the fourth are ignored.
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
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

CodecChoice ChooseCodec(const std::string& option, const tStreamInfo& headerValues,
                        std::span<const std::uint8_t> firstFrameData) {
    if (option == "h264") return {SA_VIDEO_H264, "h264", "--codec"};
    if (option == "h265") return {SA_VIDEO_H265, "h265", "--codec"};
    // Any other option value falls through to the header, then the frame data, then H.264. The
    // third member tells which source decided.
    const std::uint32_t code = headerValues.uiWord2;
    if (code == SA_VIDEO_H264 || code == SA_VIDEO_H264_ALT) {
        // The code is passed on as found, so the alternative H.264 value is kept.
        return {static_cast<int>(code), "h264", "stream header"};
    }
    if (code == SA_VIDEO_H265) return {SA_VIDEO_H265, "h265", "stream header"};
    if (const std::optional<DetectedCodec> found = DetectCodec(firstFrameData)) {
        if (found->codec == framebuild::Codec::H265) return {SA_VIDEO_H265, "h265", "frame data"};
        return {SA_VIDEO_H264, "h264", "frame data"};
    }
    return {SA_VIDEO_H264, "h264", "default"};
}

std::span<const std::uint8_t> FrameData(std::span<const std::uint8_t> frame,
                                        const FrameHeader& header) {
    // The frame must hold the header and dataLen bytes: subspan does not check.
    return frame.subspan(SA_FRAME_HEADER_SIZE, header.dataLen);
}

}  // namespace fstool
