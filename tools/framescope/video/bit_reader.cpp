#include "video/bit_reader.h"

namespace fstool {

std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (const std::uint8_t b : nal) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

std::uint32_t BitReader::Bits(unsigned count) {
    if (count > 32) throw BitstreamError("a field wider than 32 bits");
    if (count > BitsLeft()) throw BitstreamError("cut short");
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position_) {
        const unsigned bit = (unsigned{bytes_[position_ / 8]} >> (7 - position_ % 8)) & 1u;
        value = (value << 1) | bit;
    }
    return value;
}

void BitReader::Skip(std::size_t count) {
    if (count > BitsLeft()) throw BitstreamError("cut short");
    position_ += count;
}

std::uint32_t BitReader::Ue() {
    unsigned zeros = 0;
    while (!Flag()) {
        if (++zeros > 31) throw BitstreamError("an exp-Golomb code longer than 32 bits");
    }
    if (zeros == 0) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Bits(zeros));
}

std::int64_t BitReader::Se() {
    const std::uint32_t k = Ue();
    const std::int64_t magnitude = (std::int64_t{k} + 1) / 2;
    return (k & 1u) != 0 ? magnitude : -magnitude;
}

}  // namespace fstool
