// The 32-byte frame header as the tool reads it, and why a header is not
// valid, in words a user can act on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fstool {

struct FrameHeader {
    std::uint32_t frameLen = 0;
    std::uint8_t frameType = 0;
    std::uint32_t frameId = 0;
    std::uint32_t absTime = 0;
    std::uint32_t dataLen = 0;
    std::uint8_t blockNumA = 0;
    std::uint8_t blockNumB = 0;
    std::uint16_t blockSize = 0;
    std::uint16_t flags = 0;

    unsigned BlockCount() const { return unsigned{blockNumA} + blockNumB; }
    bool Encrypted() const { return (flags & 3u) == 2u; }
};

// `bytes` holds at least the 32 header bytes.
FrameHeader DecodeFrameHeader(std::span<const std::uint8_t> bytes);

// Empty when the header is valid (the rule of framescope.h), else what is
// wrong with it.
std::string FrameHeaderProblem(const FrameHeader& header);

// Sets usFlags bits 0-1 of a whole frame to 0: the frame reads as clear.
void ClearEncryptionBits(std::span<std::uint8_t> frame);

}  // namespace fstool
