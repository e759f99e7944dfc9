// Reads the bits of a raw byte sequence payload (emulation prevention
// removed) most significant bit first, with the exp-Golomb codes of H.264
// and H.265. Every read is bounded by the payload; reading past it throws
// BitstreamError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace fstool {

// The payload of a NAL unit without its emulation prevention bytes (the
// 03 of every 00 00 03).
std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> nal);

// The same into `out`, of the first out.size() payload bytes at most (a
// slice header's first fields); returns how many were written.
std::size_t UnescapeInto(std::span<const std::uint8_t> nal, std::span<std::uint8_t> out);

// Reads a NAL unit's payload a byte at a time, its emulation prevention
// bytes left out, without copying it.
class RbspCursor {
  public:
    explicit RbspCursor(std::span<const std::uint8_t> nal) : nal_(nal) {}
    // The next payload byte; false at the end.
    bool Next(std::uint8_t& byte);
    // True when nothing is left but the stop bit's byte (0x80) and zeros.
    bool AtTrailingBits() const;

  private:
    std::span<const std::uint8_t> nal_;
    std::size_t at_ = 0;
    int zeros_ = 0;
};

// A payload that ends before a read, or a code that cannot be one.
class BitstreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> rbsp) : bytes_(rbsp) {}

    // 0 to 32 bits as an unsigned number.
    std::uint32_t Bits(unsigned count);
    bool Flag() { return Bits(1) != 0; }
    void Skip(std::size_t count);
    // ue(v): at most 31 leading zero bits, so the value fits 32 bits.
    std::uint32_t Ue();
    // ue(v) of at most `limit`; above it, BitstreamError names the field.
    std::uint32_t UeAtMost(std::uint32_t limit, const char* name);
    // se(v)
    std::int64_t Se();

    std::size_t BitsLeft() const { return bytes_.size() * 8 - position_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;  // in bits
};

}  // namespace fstool
