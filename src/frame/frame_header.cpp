/*
 * Turns the fixed little-endian layout at the start of a frame into a host-order record, then
 * judges lengths and encryption from that record alone, so callers decode once and test the copy.
 */
#include "frame_header.h"

#include "byte_order.h"

namespace frame {

FrameHeader ReadFrameHeader(const std::uint8_t* frame) {
    using byteorder::LoadLe16;
    using byteorder::LoadLe32;
    FrameHeader header{};
    header.uiFrameLen = LoadLe32(frame + 4);
    header.ucFrameType = frame[8];
    header.uiFrameId = LoadLe32(frame + 12);
    header.uiAbsTime = LoadLe32(frame + 16);
    header.uiDataLen = LoadLe32(frame + 20);
    header.ucBlockNumA = frame[24];
    header.ucBlockNumB = frame[25];
    header.usBlockSize = LoadLe16(frame + 26);
    header.usFlags = LoadLe16(frame + 30);
    return header;
}

bool IsValidFrameHeader(const FrameHeader& header) {
    if (header.uiFrameLen > kMaxFrameLen) return false;
    // Must precede the sum below: this cap is what keeps the 32-bit addition from wrapping.
    if (header.uiDataLen > kMaxFrameLen) return false;
    const std::uint32_t blockCount = std::uint32_t{header.ucBlockNumA} + header.ucBlockNumB;
    // At most 0x300000 + 510 * 65535 + 32: no wrap in 32 bits.
    const std::uint32_t expected = header.uiDataLen + blockCount * header.usBlockSize + kHeaderSize;
    // With uiDataLen 1000, block counts 2 and 1 and usBlockSize 16, only uiFrameLen 1000 + 48 + 32
    // = 1080 passes.
    return header.uiFrameLen == expected;
}

bool IsValidFrameHeader(const std::uint8_t* frame, std::int64_t available) {
    if (frame == nullptr || available < static_cast<std::int64_t>(kHeaderSize)) return false;
    return IsValidFrameHeader(ReadFrameHeader(frame));
}

// Higher flag bits are masked off: 6 counts as encrypted, 3 does not.
bool IsEncryptedFrame(const FrameHeader& header) { return (header.usFlags & 3u) == 2u; }

}  // namespace frame
