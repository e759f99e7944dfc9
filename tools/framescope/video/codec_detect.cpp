#include "video/codec_detect.h"

#include "annexb.h"

namespace fstool {

namespace {

// profile_idc values of H.264 (Annex A and the scalable and multiview
// extensions): a plain type-7 byte alone is too weak a sign.
bool KnownH264Profile(std::uint8_t idc) {
    switch (idc) {
        case 44:
        case 66:
        case 77:
        case 83:
        case 86:
        case 88:
        case 100:
        case 110:
        case 118:
        case 122:
        case 128:
        case 134:
        case 135:
        case 138:
        case 139:
        case 144:
        case 244:
            return true;
        default:
            return false;
    }
}

const char* H265ParameterSetName(int type) {
    switch (type) {
        case 32:
            return "an H.265 video parameter set";
        case 33:
            return "an H.265 sequence parameter set";
        case 34:
            return "an H.265 picture parameter set";
        default:
            return nullptr;
    }
}

}  // namespace

const char* CodecName(framebuild::Codec codec) {
    return codec == framebuild::Codec::H264 ? "h264" : "h265";
}

std::optional<DetectedCodec> DetectCodec(std::span<const std::uint8_t> stream) {
    for (const framebuild::NalUnit& nal : framebuild::SplitNalUnits(stream)) {
        const std::span<const std::uint8_t> bytes =
            framebuild::BytesOf(stream, nal).subspan(nal.startCodeSize);
        if (bytes.size() < 2 || (bytes[0] & 0x80) != 0) continue;  // forbidden_zero_bit
        // H.264 SPS: nal_unit_type 7 with a known profile_idc after it.
        if ((bytes[0] & 0x1F) == 7 && KnownH264Profile(bytes[1])) {
            return DetectedCodec{framebuild::Codec::H264, nal.offset,
                                 "an H.264 sequence parameter set"};
        }
        // H.265: nuh_layer_id 0 and nuh_temporal_id_plus1 1 (parameter sets
        // carry TemporalId 0).
        const int type = (bytes[0] >> 1) & 0x3F;
        const bool baseLayer = (bytes[0] & 1) == 0 && (bytes[1] >> 3) == 0 && (bytes[1] & 7) == 1;
        if (baseLayer && H265ParameterSetName(type) != nullptr) {
            return DetectedCodec{framebuild::Codec::H265, nal.offset, H265ParameterSetName(type)};
        }
    }
    return std::nullopt;
}

}  // namespace fstool
