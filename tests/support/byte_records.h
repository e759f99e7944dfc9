// Building and comparing result records byte by byte: little-endian stores
// into a byte buffer, and the first difference of two buffers as a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fstest {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes& record, std::size_t at, std::uint16_t value);
void PutLe32(Bytes& record, std::size_t at, std::uint32_t value);
void PutBytes(Bytes& record, std::size_t at, const Bytes& bytes);

// "" when equal, else where and how the buffers first differ (or that their
// sizes do).
std::string FirstDifference(const Bytes& actual, const Bytes& expected);

}  // namespace fstest
