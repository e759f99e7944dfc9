#include "video/sei_reader.h"

#include <vector>

#include "video/bit_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

constexpr unsigned kPicTiming = 1;
constexpr unsigned kRecoveryPoint = 6;

// payloadType and payloadSize: a run of 0xFF bytes (255 each) and a last
// byte; nullopt when the payload ends inside the run.
std::optional<std::uint64_t> SeiNumber(std::span<const std::uint8_t> rbsp, std::size_t& at) {
    std::uint64_t value = 0;
    while (at < rbsp.size()) {
        const std::uint8_t byte = rbsp[at++];
        value += byte;
        if (byte != 0xFF) return value;
    }
    return std::nullopt;
}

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
    const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal);
    std::size_t at = codec == Codec::H264 ? 1 : 2;  // the NAL unit header
    // A message starts where more than the stop bit (0x80) is left.
    while (at + 1 < rbsp.size()) {
        const std::optional<std::uint64_t> type = SeiNumber(rbsp, at);
        const std::optional<std::uint64_t> size = type ? SeiNumber(rbsp, at) : std::nullopt;
        if (!size || *size > rbsp.size() - at) return;
        const std::span<const std::uint8_t> payload =
            std::span<const std::uint8_t>(rbsp).subspan(at, static_cast<std::size_t>(*size));
        at += payload.size();
        BitReader bits(payload);
        if (*type == kRecoveryPoint) {
            facts.recoveryCount = codec == Codec::H264 ? std::int64_t{bits.Ue()} : bits.Se();
        } else if (*type == kPicTiming && sps != nullptr) {
            if (const auto value = PicStruct(codec, bits, *sps)) facts.picStruct = value;
        }
    }
}

}  // namespace fstool
