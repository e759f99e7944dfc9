// The frames the benchmarks run on, built once per process.
#pragma once

#include <cstdint>
#include <vector>

namespace fsbench {

using Bytes = std::vector<std::uint8_t>;

// The H.264 user-data marker the queries look for.
inline const Bytes kH264Marker = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};

// The largest frame the format allows (3 MiB with its header) whose data,
// like compressed slice data, is random and holds no marker. No byte of the
// data has the value kAbsentByte.
inline constexpr std::uint8_t kAbsentByte = 0xA5;
const Bytes& RandomFrame();

// A frame of the same size made of zero runs and near-miss markers
// (00 00 00 01 06 F1, and 00 00 01 06 F0 behind a nonzero byte): every
// position looks like a start code, and none is the marker.
const Bytes& NearMissFrame();

// Encrypted frames, each under a key of its own.
struct EncryptedFrame {
    Bytes frame;  // as encrypted
    Bytes key;    // 16 bytes
};
const std::vector<EncryptedFrame>& EncryptedFrames();

}  // namespace fsbench
