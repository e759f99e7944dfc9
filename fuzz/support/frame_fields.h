// The frame header as the fuzz targets see it: read field by field, tested
// against the format's rule (written out here again, apart from the
// library's own code), and rewritten so that it fits a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzsupport {

inline constexpr std::size_t kFrameHeaderSize = 32;
inline constexpr std::size_t kStreamHeaderSize = 88;

struct HeaderFields {
    std::uint32_t frameLen = 0;
    std::uint8_t frameType = 0;
    std::uint32_t frameId = 0;
    std::uint32_t absTime = 0;
    std::uint32_t dataLen = 0;
    std::uint8_t blockNumA = 0;
    std::uint8_t blockNumB = 0;
    std::uint16_t blockSize = 0;
    std::uint16_t flags = 0;
};

std::uint16_t Le16(const std::uint8_t* p);
std::uint32_t Le32(const std::uint8_t* p);
void PutLe16(std::uint8_t* p, std::uint16_t value);
void PutLe32(std::uint8_t* p, std::uint32_t value);

// The first 32 bytes of `frame`.
HeaderFields ReadHeader(const std::uint8_t* frame);

// Both lengths within 3 MiB and the frame length equal to data, blocks and header.
bool HeaderIsValid(const HeaderFields& header);

// Rewrites the length fields of the header at the start of `frame` so that
// the header is valid for a frame of exactly frame.size() bytes: the blocks
// stay when they fit, else they go. Frames shorter than a header or longer
// than 3 MiB are left alone.
void FitHeader(std::span<std::uint8_t> frame);

// usFlags bits 0-1 set to 2: the frame is marked as encrypted.
void MarkEncrypted(std::span<std::uint8_t> frame);

}  // namespace fuzzsupport
