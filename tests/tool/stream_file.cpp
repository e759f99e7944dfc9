/*
 * Takes a stream file apart into its 88-byte header and whole frames, and puts together small
 * H.264 streams as test input. ParseStream copies each frame's bytes, so a Frame does not depend
 * on the file buffer it came from. The accessors decode little-endian fields from that copy at
 * each call without a size check: they rely on bytes holding at least the 32-byte frame header,
 * which ParseStream ensures.
 */
#include "stream_file.h"

#include <stdexcept>

#include "annexb.h"

namespace tooltest {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Le32(const std::uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t Frame::FrameId() const { return Le32(bytes.data() + 12); }
std::uint32_t Frame::AbsTime() const { return Le32(bytes.data() + 16); }
std::uint32_t Frame::DataLen() const { return Le32(bytes.data() + 20); }
std::uint16_t Frame::Flags() const { return Le16(bytes.data() + 30); }
std::uint8_t Frame::FrameType() const { return bytes[8]; }
std::span<const std::uint8_t> Frame::Data() const {
    // A view into bytes, valid only while this Frame lives and its bytes are not changed.
    return std::span<const std::uint8_t>(bytes).subspan(32, DataLen());
}

Stream ParseStream(const framebuild::Bytes& file) {
    if (file.size() < 88) throw std::runtime_error("no stream header");
    Stream stream;
    stream.header.assign(file.begin(), file.begin() + 88);
    std::size_t at = 88;
    while (at < file.size()) {
        if (file.size() - at < 32) throw std::runtime_error("frame header cut short");
        const std::uint32_t len = Le32(file.data() + at + 4);
        // The length counts the frame's own header, so less than 32 is refused; a length of 0
        // would keep the loop at the same offset forever. Comparing with the bytes left avoids a
        // sum that could overflow.
        if (len < 32 || file.size() - at < len) throw std::runtime_error("frame cut short");
        Frame frame;
        frame.offset = at;
        frame.bytes.assign(file.begin() + static_cast<long>(at),
                           file.begin() + static_cast<long>(at + len));
        stream.frames.push_back(std::move(frame));
        at += len;
    }
    return stream;
}

framebuild::Bytes WithoutParameterSets(const framebuild::Bytes& annexb, framebuild::Codec codec) {
    framebuild::Bytes out;
    for (const framebuild::NalUnit& nal : framebuild::SplitNalUnits(annexb)) {
        const int type = framebuild::NalUnitType(codec, annexb, nal);
        // The codec decides first, since the numbers overlap: 7 and 8 are parameter sets in H.264
        // but slices in H.265.
        const bool parameterSet = codec == framebuild::Codec::H264 ? (type == 7 || type == 8)
                                                                   : (type >= 32 && type <= 34);
        if (parameterSet) continue;
        out.insert(out.end(), annexb.begin() + static_cast<std::ptrdiff_t>(nal.offset),
                   annexb.begin() + static_cast<std::ptrdiff_t>(nal.End()));
    }
    return out;
}

framebuild::Bytes StreamOfItems(const std::vector<std::vector<framebuild::Item>>& frames) {
    constexpr std::uint32_t kStart = 1767225600;  // 2026-01-01T00:00:00Z
    framebuild::Bytes file = framebuild::MakeStreamHeader(1, 21, 25);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const framebuild::Bytes sei = framebuild::MakeUserDataSei(
            framebuild::Codec::H264, framebuild::MakeContainer(frames[i]));
        // The index is both id and seconds after kStart: frame 3 gets id 3 and time 1767225603.
        framebuild::FrameOptions options;
        options.frameId = static_cast<std::uint32_t>(i);
        options.absTime = kStart + static_cast<std::uint32_t>(i);
        const framebuild::Bytes frame = framebuild::MakeFrame(
            framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, 100), options);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

framebuild::Item RefusedOutputsItem() { return {0xFED5, {0x01, 0x00}}; }

}  // namespace tooltest
