/*
 * Reads and writes little-endian header fields byte by byte, so neither host byte order nor
 * alignment matters. ReadHeader gathers the fields, HeaderIsValid tests their sum, and FitHeader
 * rewrites the lengths so that this test passes. ReadHeader needs 32 readable bytes, which its
 * callers must ensure.
 */
#include "frame_fields.h"

namespace fuzzsupport {

namespace {

constexpr std::uint32_t kMaxFrameLen = 0x300000;

}  // namespace

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Le32(const std::uint8_t* p) {
    // Widened before shifting, since a top byte of 0x80 or more would reach the sign bit of an
    // int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

HeaderFields ReadHeader(const std::uint8_t* frame) {
    HeaderFields header;
    header.frameLen = Le32(frame + 4);
    header.frameType = frame[8];
    header.frameId = Le32(frame + 12);
    header.absTime = Le32(frame + 16);
    header.dataLen = Le32(frame + 20);
    header.blockNumA = frame[24];
    header.blockNumB = frame[25];
    header.blockSize = Le16(frame + 26);
    header.flags = Le16(frame + 30);
    return header;
}

bool HeaderIsValid(const HeaderFields& header) {
    if (header.frameLen > kMaxFrameLen || header.dataLen > kMaxFrameLen) return false;
    // With dataLen 100 and no blocks, only a frameLen of 132 passes.
    const std::uint64_t expected =
        std::uint64_t{header.dataLen} +
        (std::uint64_t{header.blockNumA} + header.blockNumB) * header.blockSize + kFrameHeaderSize;
    return header.frameLen == expected;
}

void FitHeader(std::span<std::uint8_t> frame) {
    if (frame.size() < kFrameHeaderSize || frame.size() > kMaxFrameLen) return;
    const HeaderFields header = ReadHeader(frame.data());
    const std::uint64_t room = frame.size() - kFrameHeaderSize;
    std::uint64_t blocks = (std::uint64_t{header.blockNumA} + header.blockNumB) * header.blockSize;
    // In a 100-byte frame the room is 68: one block of 40 stays and leaves dataLen 28, while one
    // of 80 is dropped and dataLen becomes 68.
    if (blocks > room) {
        frame[24] = 0;
        frame[25] = 0;
        blocks = 0;
    }
    PutLe32(frame.data() + 4, static_cast<std::uint32_t>(frame.size()));
    PutLe32(frame.data() + 20, static_cast<std::uint32_t>(room - blocks));
}

void MarkEncrypted(std::span<std::uint8_t> frame) {
    if (frame.size() < kFrameHeaderSize) return;
    const std::uint16_t flags = Le16(frame.data() + 30);
    // Both low bits are cleared first, so a 1 or 3 there also ends as 2; the other flags stay.
    PutLe16(frame.data() + 30, static_cast<std::uint16_t>((flags & ~3u) | 2u));
}

}  // namespace fuzzsupport
