// The 32-byte frame header at the start of every frame buffer.
#pragma once

#include <cstdint>

namespace frame {

inline constexpr std::uint32_t kHeaderSize = 32;
inline constexpr std::uint32_t kMaxFrameLen = 0x300000;  // also the limit of uiDataLen

// The header's fields, decoded from their little-endian bytes.
struct FrameHeader {
    std::uint32_t uiFrameLen;
    std::uint8_t ucFrameType;
    std::uint32_t uiFrameId;
    std::uint32_t uiAbsTime;
    std::uint32_t uiDataLen;
    std::uint8_t ucBlockNumA;
    std::uint8_t ucBlockNumB;
    std::uint16_t usBlockSize;
    std::uint16_t usFlags;
};

// Decodes the header from the first 32 bytes of a frame buffer.
FrameHeader ReadFrameHeader(const std::uint8_t* frame);

// uiFrameLen and uiDataLen within 0x300000 and uiFrameLen equal to
// uiDataLen + (ucBlockNumA + ucBlockNumB) * usBlockSize + 32.
bool IsValidFrameHeader(const FrameHeader& header);

// The buffer form: a buffer shorter than a header holds no header to test,
// and is invalid without being read.
bool IsValidFrameHeader(const std::uint8_t* frame, std::int64_t available);

// Bits 0-1 of usFlags equal to 2.
bool IsEncryptedFrame(const FrameHeader& header);

}  // namespace frame
