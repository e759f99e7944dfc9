/*
 * Builds the format's byte layouts from the inside out. Items are joined into a container, the
 * container is escaped and wrapped as an SEI NAL unit, that unit is placed in an access unit, and
 * MakeFrame puts a header in front of it. EncryptFrame works last, on the finished frame, because
 * it takes the frame id from the header bytes and changes the flags there. The functions share no
 * state, and the builders return new vectors.
 */
#include "framebuild.h"

#include <algorithm>
#include <stdexcept>

#include "aes.h"
#include "byte_order.h"
#include "video_aes_ctr.h"

namespace framebuild {

namespace {

// Four AES blocks; a frame needs at least 32 + 64 = 96 bytes to be encrypted.
constexpr std::size_t kEncryptedSize = 64;

// `bytes` must not be a view of `out` itself, since growing the vector may move its storage.
void Append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The integer is stored straight into the grown vector: inserting a small
// local array into an empty vector trips GCC 12's -O3 stringop-overflow
// analysis, which loses track of the new capacity.
void AppendLe16(Bytes& out, std::uint16_t v) {
    const std::size_t at = out.size();
    out.resize(at + 2);
    byteorder::StoreLe16(out.data() + at, v);
}

void AppendLe32(Bytes& out, std::uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    byteorder::StoreLe32(out.data() + at, v);
}

}  // namespace

// The order of the appends is the layout: frameLen at 4, frameType at 8, frameId at 12, absTime at
// 16, dataLen at 20, the block fields at 24 to 27, flags at 30. DecodeFrameHeader and
// SetEncryptionBits use these offsets as plain numbers, so a change here must be made there too.
Bytes EncodeFrameHeader(const FrameHeaderFields& f) {
    Bytes out;
    AppendLe32(out, f.reserved0);
    AppendLe32(out, f.frameLen);
    out.push_back(f.frameType);
    // Padding at bytes 9 to 11, which brings frameId to offset 12. DecodeFrameHeader does not read
    // it, so other values there are lost when a header is decoded and encoded again.
    out.insert(out.end(), 3, 0);
    AppendLe32(out, f.frameId);
    AppendLe32(out, f.absTime);
    AppendLe32(out, f.dataLen);
    out.push_back(f.blockNumA);
    out.push_back(f.blockNumB);
    AppendLe16(out, f.blockSize);
    AppendLe16(out, f.reserved28);
    AppendLe16(out, f.flags);
    return out;
}

FrameHeaderFields DecodeFrameHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFrameHeaderSize) throw std::invalid_argument("a frame header is 32 bytes");
    const std::uint8_t* p = bytes.data();
    FrameHeaderFields f;
    f.reserved0 = byteorder::LoadLe32(p);
    f.frameLen = byteorder::LoadLe32(p + 4);
    f.frameType = p[8];
    f.frameId = byteorder::LoadLe32(p + 12);
    f.absTime = byteorder::LoadLe32(p + 16);
    f.dataLen = byteorder::LoadLe32(p + 20);
    f.blockNumA = p[24];
    f.blockNumB = p[25];
    f.blockSize = byteorder::LoadLe16(p + 26);
    f.reserved28 = byteorder::LoadLe16(p + 28);
    f.flags = byteorder::LoadLe16(p + 30);
    return f;
}

// Only the low two bits of the flags are replaced: 0x0105 with `bits` 2 becomes 0x0106. Higher
// bits of `bits` are ignored.
void SetEncryptionBits(std::span<std::uint8_t> frame, unsigned bits) {
    if (frame.size() < kFrameHeaderSize) throw std::invalid_argument("a frame header is 32 bytes");
    const std::uint16_t flags = byteorder::LoadLe16(frame.data() + 30);
    byteorder::StoreLe16(frame.data() + 30,
                         static_cast<std::uint16_t>((flags & ~3u) | (bits & 3u)));
}

Bytes MakeFrame(std::span<const std::uint8_t> data, const FrameOptions& o) {
    const std::size_t blocks = std::size_t{o.blockNumA} + o.blockNumB;
    FrameHeaderFields f;
    f.frameType = o.frameType;
    f.frameId = o.frameId;
    f.absTime = o.absTime;
    f.dataLen = static_cast<std::uint32_t>(data.size());
    f.blockNumA = o.blockNumA;
    f.blockNumB = o.blockNumB;
    f.blockSize = o.blockSize;
    f.flags = o.flags;
    // With 100 data bytes and two blocks of 40, dataLen is 100 and frameLen is 32 + 100 + 80 =
    // 212.
    f.frameLen = static_cast<std::uint32_t>(kFrameHeaderSize + data.size() + blocks * o.blockSize);
    Bytes out = EncodeFrameHeader(f);
    Append(out, data);
    out.insert(out.end(), blocks * o.blockSize, o.blockFill);
    return out;
}

Bytes MakeStreamHeader(std::uint16_t word0, std::uint16_t word2, std::uint16_t word4,
                       std::uint8_t fill) {
    Bytes out;
    AppendLe16(out, word0);
    AppendLe16(out, word2);
    AppendLe16(out, word4);
    out.resize(88, fill);
    return out;
}

// Two bytes of tag, two of length, then the data. The size is checked first because the length
// field would otherwise keep only its low 16 bits.
Bytes EncodeItem(const Item& item) {
    if (item.data.size() > 0xFFFF) throw std::length_error("item longer than 65535 bytes");
    Bytes out;
    AppendLe16(out, item.tag);
    AppendLe16(out, static_cast<std::uint16_t>(item.data.size()));
    Append(out, item.data);
    return out;
}

// A negative option means the true value. Zero or more replaces just the stated number and leaves
// the items as they are, which is how inconsistent containers are made. Both fields are 16 bits
// wide, so true values must stay within 65535.
Bytes MakeContainer(const std::vector<Item>& items, const ContainerOptions& options) {
    Bytes body;
    for (const Item& item : items) Append(body, EncodeItem(item));
    const int count = options.itemCount >= 0 ? options.itemCount : static_cast<int>(items.size());
    const int bodyLen = options.bodyLen >= 0 ? options.bodyLen : static_cast<int>(body.size());
    Bytes out = {'V', 'X', 'U', 'D'};
    AppendLe16(out, static_cast<std::uint16_t>(count));
    AppendLe16(out, static_cast<std::uint16_t>(bodyLen));
    Append(out, body);
    return out;
}

Bytes TimeItemData(std::uint32_t seconds) {
    Bytes out;
    AppendLe32(out, seconds);
    return out;
}

// `count` is written as given and not compared with outputs.size(), so a wrong or negative count
// can be built: -1 becomes ff ff ff ff.
Bytes OutputsItemData(std::int32_t count, std::span<const Bytes> outputs) {
    Bytes out;
    AppendLe32(out, static_cast<std::uint32_t>(count));
    for (const Bytes& output : outputs) Append(out, output);
    return out;
}

// Counts the zeros since the last other byte or inserted 03. The input 00 00 00 00 01 becomes 00
// 00 03 00 00 03 01: the third zero is escaped and starts a new count, so the 01 needs an escape
// of its own.
Bytes Escape(std::span<const std::uint8_t> payload) {
    Bytes out;
    int zeros = 0;
    for (const std::uint8_t byte : payload) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// 1024 is 4 * 255 + 4 and gives ff ff ff ff 04. An exact multiple still needs a last byte below
// ff: 255 gives ff 00.
Bytes EncodeSeiSize(std::uint32_t size) {
    Bytes out;
    while (size >= 0xFF) {
        out.push_back(0xFF);
        size -= 0xFF;
    }
    out.push_back(static_cast<std::uint8_t>(size));
    return out;
}

Bytes MakeUserDataSei(Codec codec, std::span<const std::uint8_t> payload) {
    Bytes out = {0, 0, 0, 1};
    if (codec == Codec::H264) {
        out.push_back(0x06);
    } else {
        out.push_back(0x4E);
        out.push_back(0x01);
    }
    out.push_back(0xF0);
    // The size is that of the payload before Escape, since a reader counts bytes after removing
    // the escapes.
    Append(out, EncodeSeiSize(static_cast<std::uint32_t>(payload.size())));
    Append(out, Escape(payload));
    out.push_back(0x80);  // rbsp trailing bits
    return out;
}

Bytes MakeAccessUnit(Codec codec, std::span<const std::uint8_t> sei, std::size_t sliceBytes) {
    Bytes out;
    if (codec == Codec::H264) {
        out = {0, 0, 0, 1, 0x09, 0xF0};  // access-unit delimiter
    } else {
        out = {0, 0, 0, 1, 0x46, 0x01, 0x50};  // access-unit delimiter
    }
    Append(out, sei);
    // A slice NAL: IDR (H.264 type 5) or IDR_W_RADL (H.265 type 19).
    if (codec == Codec::H264) {
        Append(out, Bytes{0, 0, 0, 1, 0x65});
    } else {
        Append(out, Bytes{0, 0, 0, 1, 0x26, 0x01});
    }
    for (std::size_t i = 0; i < sliceBytes; ++i) {
        // Values run from 0x40 to 0xEF, so the filler can form neither a start code nor a sequence
        // that needs escaping.
        out.push_back(static_cast<std::uint8_t>(0x40 + (i * 37) % 0xB0));
    }
    return out;
}

// Both the length and the key are checked before the frame is touched. XOR undoes itself, so a
// second call with the same key restores the data bytes, though the flags still say encrypted.
void EncryptFrame(Bytes& frame, std::span<const std::uint8_t> key) {
    if (frame.size() < kFrameHeaderSize + kEncryptedSize)
        throw std::length_error("frame too short");
    std::uint8_t expandedKey[17] = {};
    if (crypto::video_ExpandKey(key.data(), static_cast<std::int32_t>(key.size()), expandedKey) !=
        0) {
        throw std::invalid_argument("key must be 1 to 16 bytes");
    }
    std::uint8_t counter[16] = {};
    // The counter block is the four little-endian id bytes followed by twelve zeros.
    std::copy_n(frame.begin() + 12, 4, counter);  // uiFrameId as it stands
    crypto::AesContext context{};
    if (!crypto::AES_SetKey(context, expandedKey, 128)) throw std::logic_error("AES-128 refused");
    std::uint8_t keystream[16];
    crypto::AES_EncryptBlock(context, counter, keystream);
    // One keystream block serves all 64 bytes: the counter is not advanced, and bytes 0, 16, 32
    // and 48 meet the same keystream byte.
    for (std::size_t i = 0; i < kEncryptedSize; ++i)
        frame[kFrameHeaderSize + i] ^= keystream[i % 16];
    SetEncryptionBits(frame, 2);
}

}  // namespace framebuild
