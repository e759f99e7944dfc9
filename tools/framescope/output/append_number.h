// Decimal numbers appended to text without a format to read or a string
// made for each: the listings write several for every frame.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace fstool {

template <std::integral Number>
void AppendNumber(std::string& out, Number value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace fstool
