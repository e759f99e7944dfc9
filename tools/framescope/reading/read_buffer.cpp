/*
 * Allocates spare bytes, then shifts the buffer's start to align one chosen byte.
 */
#include "reading/read_buffer.h"

namespace fstool {

ReadBuffer::ReadBuffer(std::size_t size, std::size_t alignedAt)
    : memory_(new std::uint8_t[size + kAlignment]) {
    const auto at = reinterpret_cast<std::uintptr_t>(memory_.get()) + alignedAt;
    // Remainder 4000 shifts by 96; the outer modulo makes remainder 0 shift by 0, not 4096.
    bytes_ = memory_.get() + (kAlignment - at % kAlignment) % kAlignment;
}

}  // namespace fstool
