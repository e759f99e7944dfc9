/*
 * Turns decimal text into a bounded 64-bit count, and words the accepted range for messages.
 */
#include "cli/arguments.h"

#include <limits>

namespace fstool {

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t low,
                                          std::uint64_t high) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives exactly the maximum and passes,
        // while 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::string ExpectedCount(std::uint64_t low, std::uint64_t high) {
    if (low == 0 && high == std::numeric_limits<std::uint64_t>::max()) {
        return "a whole number (0, 1, 2, ...)";
    }
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace fstool
