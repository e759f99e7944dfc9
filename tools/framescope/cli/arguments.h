// Reading the tool's arguments as a person writes them: whole numbers in
// decimal (no sign, no hexadecimal, no octal from a leading zero, no
// exponent), and messages that say what was expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fstool {

// The value of a decimal count from `low` to `high`; nullopt for anything
// else (empty, a sign, a space, other characters, out of the range).
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t low,
                                          std::uint64_t high);

// What a count option expects, for its message: "a whole number from 1 to
// 1000", "a frame number (0, 1, 2, ...)".
std::string ExpectedCount(std::uint64_t low, std::uint64_t high);

}  // namespace fstool
