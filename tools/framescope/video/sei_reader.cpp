#include "video/sei_reader.h"

#include <algorithm>
#include <array>

#include "video/bit_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

constexpr unsigned kPicTiming = 1;
constexpr unsigned kRecoveryPoint = 6;

// payloadType and payloadSize: a run of 0xFF bytes (255 each) and a last
// byte; nullopt when the payload ends inside the run.
std::optional<std::uint64_t> SeiNumber(RbspCursor& cursor) {
    std::uint64_t value = 0;
    std::uint8_t byte = 0;
    while (cursor.Next(byte)) {
        value += byte;
        if (byte != 0xFF) return value;
    }
    return std::nullopt;
}

// The messages read here need a few bytes: the first kKept of a payload
// are kept, the rest passed over.
constexpr std::size_t kKept = 32;

std::optional<unsigned> PicStruct(Codec codec, BitReader& bits, const StreamDetails& sps) {
    if (codec == Codec::H264) {
        if (sps.vui.hrdDelays)
            bits.Skip(sps.vui.cpbRemovalDelayLength + sps.vui.dpbOutputDelayLength);
        if (!sps.vui.picStructPresent) return std::nullopt;
        const unsigned value = bits.Bits(4);
        if (value > 8) throw BitstreamError("pic_struct " + std::to_string(value) + " is above 8");
        return value;
    }
    // H.265: frame_field_info_present_flag puts pic_struct first.
    if (!sps.vui.picStructPresent) return std::nullopt;
    return bits.Bits(4);
}

}  // namespace

int SeiNalType(Codec codec) { return codec == Codec::H264 ? 6 : 39; }

void ReadSei(Codec codec, std::span<const std::uint8_t> nal, const StreamDetails* sps,
             SeiFacts& facts) {
    RbspCursor cursor(nal.subspan(std::min<std::size_t>(nal.size(), codec == Codec::H264 ? 1 : 2)));
    while (!cursor.AtTrailingBits()) {
        const std::optional<std::uint64_t> type = SeiNumber(cursor);
        const std::optional<std::uint64_t> size = type ? SeiNumber(cursor) : std::nullopt;
        if (!size) return;
        std::array<std::uint8_t, kKept> kept{};
        std::size_t keptSize = 0;
        for (std::uint64_t i = 0; i < *size; ++i) {
            std::uint8_t byte = 0;
            if (!cursor.Next(byte)) return;  // the size runs past the NAL unit
            if (keptSize < kept.size()) kept[keptSize++] = byte;
        }
        BitReader bits(std::span<const std::uint8_t>(kept.data(), keptSize));
        if (*type == kRecoveryPoint) {
            facts.recoveryCount = codec == Codec::H264 ? std::int64_t{bits.Ue()} : bits.Se();
        } else if (*type == kPicTiming && sps != nullptr) {
            if (const auto value = PicStruct(codec, bits, *sps)) facts.picStruct = value;
        }
    }
}

}  // namespace fstool
