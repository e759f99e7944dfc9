/*
 * Holds the one length rule for frame headers twice, as a quick yes or no and as a message, so a
 * change to either function has to be made in both.
 */
#include "reading/frame_header_check.h"

#include "framescope.h"

namespace fstool {

bool IsValidFrameHeader(const FrameHeader& h) {
    // Summed in 64 bits so that large fields cannot wrap to a matching length. With 1000 data
    // bytes and 2 blocks of 16, frameLen must be 32 + 1000 + 32 = 1064.
    return h.frameLen <= SA_FRAME_MAX_LEN && h.dataLen <= SA_FRAME_MAX_LEN &&
           h.frameLen == std::uint64_t{SA_FRAME_HEADER_SIZE} + h.dataLen +
                             std::uint64_t{h.BlockCount()} * h.blockSize;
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
    if (h.frameLen != expected) {
        return "uiFrameLen " + std::to_string(h.frameLen) + " differs from the " +
               std::to_string(expected) + " bytes of header, uiDataLen " +
               std::to_string(h.dataLen) + " and " + std::to_string(h.BlockCount()) +
               " extension blocks of " + std::to_string(h.blockSize) + " bytes";
    }
    return {};
}

}  // namespace fstool
