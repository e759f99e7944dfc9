/*
 * Decodes the little-endian fields at the start of a frame, checks that its lengths agree, and
 * marks a frame as clear. Decoding judges nothing, so a header's lengths are to be relied on only
 * after FrameHeaderProblem returns an empty string.
 */
#include "frame_header.h"

#include "byte_order.h"
#include "framescope.h"

namespace fstool {

FrameHeader DecodeFrameHeader(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    FrameHeader h;
    h.frameLen = byteorder::LoadLe32(p + 4);
    h.frameType = p[8];
    h.frameId = byteorder::LoadLe32(p + 12);
    h.absTime = byteorder::LoadLe32(p + 16);
    h.dataLen = byteorder::LoadLe32(p + 20);
    h.blockNumA = p[24];
    h.blockNumB = p[25];
    h.blockSize = byteorder::LoadLe16(p + 26);
    h.flags = byteorder::LoadLe16(p + 30);
    return h;
}

std::string FrameHeaderProblem(const FrameHeader& h) {
    const std::string limit = std::to_string(SA_FRAME_MAX_LEN);
    if (h.frameLen > SA_FRAME_MAX_LEN) {
        return "uiFrameLen " + std::to_string(h.frameLen) + " is above the limit " + limit;
    }
    if (h.dataLen > SA_FRAME_MAX_LEN) {
        return "uiDataLen " + std::to_string(h.dataLen) + " is above the limit " + limit;
    }
    // Both at most 3 MiB, 510 blocks of at most 65535 bytes: no overflow.
    const std::uint64_t expected = std::uint64_t{SA_FRAME_HEADER_SIZE} + h.dataLen +
                                   std::uint64_t{h.BlockCount()} * h.blockSize;
    // Exact equality is required, not just enough room: a dataLen of 1000 with 2 + 1 blocks of 16
    // bytes needs a frameLen of 32 + 1000 + 48 = 1080.
    if (h.frameLen != expected) {
        return "uiFrameLen " + std::to_string(h.frameLen) + " differs from the " +
               std::to_string(expected) + " bytes of header, uiDataLen " +
               std::to_string(h.dataLen) + " and " + std::to_string(h.BlockCount()) +
               " extension blocks of " + std::to_string(h.blockSize) + " bytes";
    }
    return {};
}

void ClearEncryptionBits(std::span<std::uint8_t> frame) {
    const std::uint16_t flags = byteorder::LoadLe16(frame.data() + 30);
    // Only the two low bits change: flags of 6 become 4, and Encrypted() turns false.
    byteorder::StoreLe16(frame.data() + 30, static_cast<std::uint16_t>(flags & ~3u));
}

}  // namespace fstool
