// Builds frames and streams of the format, for tests and tools: frame and
// stream headers, user-data containers and items, user-data SEI NAL units
// for H.264 and H.265 with emulation prevention applied, and the stream's
// frame encryption. Not part of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace framebuild {

using Bytes = std::vector<std::uint8_t>;

enum class Codec { H264, H265 };

// The 32-byte frame header, field by field (all little-endian on the wire).
struct FrameHeaderFields {
    std::uint32_t reserved0 = 0;
    std::uint32_t frameLen = 0;
    std::uint8_t frameType = 0;
    std::uint32_t frameId = 0;
    std::uint32_t absTime = 0;
    std::uint32_t dataLen = 0;
    std::uint8_t blockNumA = 0;
    std::uint8_t blockNumB = 0;
    std::uint16_t blockSize = 0;
    std::uint16_t reserved28 = 0;
    std::uint16_t flags = 0;

    unsigned BlockCount() const { return unsigned{blockNumA} + blockNumB; }
    // usFlags bits 0-1 hold 2: the frame's first 64 data bytes are encrypted.
    bool Encrypted() const { return (flags & 3u) == 2u; }
};

constexpr std::size_t kFrameHeaderSize = 32;

Bytes EncodeFrameHeader(const FrameHeaderFields& fields);
// The inverse of EncodeFrameHeader: `bytes` holds at least the 32 header
// bytes (std::invalid_argument otherwise). Checks nothing else.
FrameHeaderFields DecodeFrameHeader(std::span<const std::uint8_t> bytes);

// Sets usFlags bits 0-1 of a whole frame (at least its 32 header bytes) to
// `bits` (0: clear, 2: encrypted), leaving the other bits as they are.
void SetEncryptionBits(std::span<std::uint8_t> frame, unsigned bits);

// Options of a consistent frame: frameLen and dataLen are computed.
struct FrameOptions {
    std::uint8_t frameType = 1;
    std::uint32_t frameId = 0;
    std::uint32_t absTime = 0;
    std::uint16_t flags = 0;
    std::uint8_t blockNumA = 0;
    std::uint8_t blockNumB = 0;
    std::uint16_t blockSize = 0;
    std::uint8_t blockFill = 0xEB;  // byte value of the extension blocks
};

// Header, then data, then the extension blocks; the header is valid when the
// total stays within the format's 3 MiB limit.
Bytes MakeFrame(std::span<const std::uint8_t> data, const FrameOptions& options = {});

// The 88-byte stream header with its three 16-bit values; the rest is `fill`.
Bytes MakeStreamHeader(std::uint16_t word0, std::uint16_t word2, std::uint16_t word4,
                       std::uint8_t fill = 0);

// One user-data item: tag, 16-bit length, data.
struct Item {
    std::uint16_t tag;
    Bytes data;
};

Bytes EncodeItem(const Item& item);

// The "VXUD" container: magic, item count, body length, then the items.
// itemCount and bodyLen default to the true values.
struct ContainerOptions {
    int itemCount = -1;
    int bodyLen = -1;
};
Bytes MakeContainer(const std::vector<Item>& items, const ContainerOptions& options = {});

// Item payloads.
Bytes TimeItemData(std::uint32_t seconds);
// Outputs item: a 32-bit count, then the outputs laid end to end.
Bytes OutputsItemData(std::int32_t count, std::span<const Bytes> outputs);

// Emulation prevention: a 0x03 after every 00 00 that is followed by a byte
// of value 0..3. (A NAL built here always ends in its trailing-bits byte.)
Bytes Escape(std::span<const std::uint8_t> payload);

// The payload-size coding of an SEI message: 0xFF bytes, then the rest.
Bytes EncodeSeiSize(std::uint32_t size);

// A user-data SEI NAL unit behind a four-byte start code: NAL header, payload
// type 240, size of the unescaped payload, escaped payload, trailing bits.
Bytes MakeUserDataSei(Codec codec, std::span<const std::uint8_t> payload);

// Frame data: an access unit whose first NAL is an access-unit delimiter
// (H.264 type 9, H.265 type 35), then the SEI, then an IDR slice NAL with
// `sliceBytes` filler bytes. Begins with 00 00 00 01.
Bytes MakeAccessUnit(Codec codec, std::span<const std::uint8_t> sei, std::size_t sliceBytes = 64);

// The stream's frame encryption, in place: the first 64 data bytes are
// combined with the keystream of (frameId, key) and usFlags bits 0-1 set to
// 2. Key: 1 to 16 bytes. The frame must hold at least 96 bytes.
void EncryptFrame(Bytes& frame, std::span<const std::uint8_t> key);

}  // namespace framebuild
