/*
 * Writes numbers and byte runs into records that already have their full size, and describes how
 * two records differ. A write past the record's end throws std::out_of_range, so no store ever
 * makes a record longer.
 */
#include "byte_records.h"

#include <algorithm>
#include <stdexcept>

namespace fstest {

void PutLe16(Bytes& record, std::size_t at, std::uint16_t value) {
    record.at(at) = static_cast<std::uint8_t>(value);
    record.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(Bytes& record, std::size_t at, std::uint32_t value) {
    // 0x11223344 is stored as 44 33 22 11. Close to the end of the record, the bytes that fit are
    // written before at() throws.
    for (std::size_t i = 0; i < 4; ++i)
        record.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBytes(Bytes& record, std::size_t at, const Bytes& bytes) {
    // Checking at first keeps the subtraction from wrapping, and there is no sum that could
    // overflow. In a record of 10 bytes, 3 bytes at 8 throw, as only 2 fit.
    if (at > record.size() || bytes.size() > record.size() - at) {
        throw std::out_of_range("PutBytes past the end of the record");
    }
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) {
        return "sizes differ: " + std::to_string(actual.size()) + ", expected " +
               std::to_string(expected.size());
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) +
                   ", expected " + std::to_string(expected[i]);
        }
    }
    return "";
}

}  // namespace fstest
