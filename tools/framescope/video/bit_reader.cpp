/*
 * Drops the emulation prevention bytes of a NAL unit and reads bit fields and exp-Golomb codes
 * from the result. UnescapeRbsp runs on RbspCursor, while UnescapeInto repeats the same rule in
 * its own loop, so a change to one must be made in both. BitReader expects bytes already stripped;
 * its codes are built on Bits, which checks the length before it moves.
 */
#include "video/bit_reader.h"

namespace fstool {

std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    RbspCursor cursor(nal);
    std::uint8_t byte = 0;
    while (cursor.Next(byte)) out.push_back(byte);
    return out;
}

// RbspCursor's rule in one loop: this runs for every slice of a stream.
std::size_t UnescapeInto(std::span<const std::uint8_t> nal, std::span<std::uint8_t> out) {
    std::size_t written = 0;
    int zeros = 0;
    for (std::size_t at = 0; at < nal.size() && written < out.size(); ++at) {
        const std::uint8_t b = nal[at];
        if (zeros >= 2 && b == 3) {
            // The count restarts after a dropped 03: 00 00 03 00 00 03 01 becomes 00 00 00 00 01,
            // and in 00 00 03 03 the second 03 stays.
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out[written++] = b;
    }
    return written;
}

bool RbspCursor::Next(std::uint8_t& byte) {
    while (at_ < nal_.size()) {
        const std::uint8_t b = nal_[at_++];
        if (zeros_ >= 2 && b == 3) {
            zeros_ = 0;
            continue;
        }
        // Kept in the object, so a run of zeros is recognised across calls.
        zeros_ = b == 0 ? zeros_ + 1 : 0;
        byte = b;
        return true;
    }
    return false;
}

bool RbspCursor::AtTrailingBits() const {
    // Works on a copy of the position, so asking does not move the cursor.
    std::size_t at = at_;
    if (at < nal_.size() && nal_[at] == 0x80) ++at;
    while (at < nal_.size() && nal_[at] == 0) ++at;
    return at == nal_.size();
}

std::uint32_t BitReader::Bits(unsigned count) {
    if (count > 32) throw BitstreamError("a field wider than 32 bits");
    if (count > BitsLeft()) throw BitstreamError("cut short");
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position_) {
        // Bit 10 is in byte 1, shifted down by 7 - 2 = 5.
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
        // With 31 zeros the largest value is 2^31 - 1 + 2^31 - 1 = 2^32 - 2, which still fits the
        // result.
        if (++zeros > 31) throw BitstreamError("an exp-Golomb code longer than 32 bits");
    }
    if (zeros == 0) return 0;
    // Flag() has consumed the 1 that ends the zeros, so only the suffix is left: 00101 has two
    // zeros and suffix 01, giving 4 - 1 + 1 = 4.
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Bits(zeros));
}

std::uint32_t BitReader::UeAtMost(std::uint32_t limit, const char* name) {
    const std::uint32_t value = Ue();
    if (value > limit) {
        throw BitstreamError(std::string(name) + " " + std::to_string(value) + " is above " +
                             std::to_string(limit));
    }
    return value;
}

std::int64_t BitReader::Se() {
    const std::uint32_t k = Ue();
    const std::int64_t magnitude = (std::int64_t{k} + 1) / 2;
    // Odd codes are positive and even ones negative: 1, 2, 3, 4 give 1, -1, 2, -2.
    return (k & 1u) != 0 ? magnitude : -magnitude;
}

}  // namespace fstool
