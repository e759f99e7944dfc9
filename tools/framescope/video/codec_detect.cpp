/*
 * Tells H.264 from H.265 by NAL unit headers and scores how well given headers fit one codec.
 * DetectCodec splits the stream itself and stops at the first parameter set that either codec's
 * rules accept, while AddHeaderFit takes units already split and adds to the caller's tally.
 * Neither looks further than the two bytes after a start code.
 */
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

// Null doubles as the answer "not a parameter set", so DetectCodec uses this both as its type test
// and for the text.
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
        // Both codecs' tests read bytes[1], so a unit of a single byte is passed over.
        if (bytes.size() < 2 || (bytes[0] & 0x80) != 0) continue;  // forbidden_zero_bit
        // H.264 SPS: nal_unit_type 7 with a known profile_idc after it.
        if ((bytes[0] & 0x1F) == 7 && KnownH264Profile(bytes[1])) {
            // For example 67 64: 0x67 & 0x1F is 7 and 0x64 is profile 100, so the unit is taken as
            // H.264.
            return DetectedCodec{framebuild::Codec::H264, nal.offset,
                                 "an H.264 sequence parameter set"};
        }
        // H.265: nuh_layer_id 0 and nuh_temporal_id_plus1 1 (parameter sets
        // carry TemporalId 0).
        const int type = (bytes[0] >> 1) & 0x3F;
        // For example 42 01: the type is 0x42 >> 1 = 33, the low bit and the upper five bits of 01
        // are 0, and its lower three are 1.
        const bool baseLayer = (bytes[0] & 1) == 0 && (bytes[1] >> 3) == 0 && (bytes[1] & 7) == 1;
        if (baseLayer && H265ParameterSetName(type) != nullptr) {
            return DetectedCodec{framebuild::Codec::H265, nal.offset, H265ParameterSetName(type)};
        }
    }
    return std::nullopt;
}

namespace {

// 0: not a header the codec writes, 1: one, 2: a slice.
int H264Fit(std::uint8_t header) {
    const int type = header & 0x1F;
    const bool referenced = ((header >> 5) & 3) != 0;
    switch (type) {
        case 1:
            return 2;
        // An IDR slice must be a reference: 0x65 has nal_ref_idc 3 and gives 2, 0x05 has 0 and
        // gives 0.
        case 5:
            return referenced ? 2 : 0;
        case 2:
        case 3:
        case 4:
        case 13:
        case 19:
            // Either nal_ref_idc is accepted, and data partitions count as fitting without
            // counting as slices.
            return 1;
        case 7:
        case 8:
            return referenced ? 1 : 0;
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
            // These types must have nal_ref_idc 0: 0x06 fits, 0x26 does not.
            return referenced ? 0 : 1;
        default:
            return 0;  // unspecified, reserved, or of the scalable and multiview extensions
    }
}

int H265Fit(std::uint8_t first, std::uint8_t second) {
    const int type = (first >> 1) & 0x3F;
    // The id straddles both bytes, its top bit being the lowest of the first: 67 64 gives 32 + 12
    // = 44 and is refused below.
    const int layerId = ((first & 1) << 5) | (second >> 3);
    const int temporalIdPlus1 = second & 7;
    if (layerId != 0 || temporalIdPlus1 == 0) return 0;
    const bool lowest = temporalIdPlus1 == 1;
    if (type <= 1 || (type >= 6 && type <= 9)) return 2;
    if (type >= 2 && type <= 5) return lowest ? 0 : 2;    // TSA, STSA
    if (type >= 16 && type <= 21) return lowest ? 2 : 0;  // IRAP
    // Must come before the wider range below, which would otherwise accept types 36 and 37 at a
    // higher temporal id.
    if (type == 32 || type == 33 || type == 36 || type == 37) return lowest ? 1 : 0;
    if (type >= 34 && type <= 40) return 1;
    return 0;
}

}  // namespace

void AddHeaderFit(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                  const std::vector<framebuild::NalUnit>& nals, HeaderFit& fit) {
    for (const framebuild::NalUnit& nal : nals) {
        const std::size_t at = nal.HeaderOffset();
        if (at >= nal.End()) continue;
        // Counted before any check, so a unit that fails one still lowers the share that fits;
        // only empty units stay out.
        ++fit.total;
        if ((unit[at] & 0x80) != 0) continue;  // forbidden_zero_bit
        int kind = 0;
        if (codec == framebuild::Codec::H264) {
            kind = H264Fit(unit[at]);
        } else if (at + 1 < nal.End()) {
            // An H.265 header needs two bytes; a shorter unit keeps kind 0.
            kind = H265Fit(unit[at], unit[at + 1]);
        }
        if (kind > 0) ++fit.fitting;
        // Kind 2 raises both counters, so slices never exceeds fitting through this loop.
        if (kind == 2) ++fit.slices;
    }
}

}  // namespace fstool
