/*
 * Turns a rate given as text, or as a stream's own ticks, into a fraction in lowest terms, and
 * derives the header word and frame times from it. Both ways in end in the same reduction and
 * range check. A rate that passes has no zero term, so the divisions by either term are defined.
 */
#include "building/frame_rate.h"

#include <numeric>

#include "cli/arguments.h"

namespace fstool {

namespace {

constexpr std::uint64_t kMaxTerm = 1000000;

std::optional<FrameRate> Reduced(std::uint64_t numerator, std::uint64_t denominator) {
    if (numerator == 0 || denominator == 0) return std::nullopt;
    const std::uint64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    // 1 <= N/D <= 1000, in integers.
    if (numerator < denominator * kMinFrameRate || numerator > denominator * kMaxFrameRate) {
        return std::nullopt;
    }
    if (numerator > UINT32_MAX || denominator > UINT32_MAX) return std::nullopt;
    return FrameRate{static_cast<std::uint32_t>(numerator),
                     static_cast<std::uint32_t>(denominator)};
}

}  // namespace

std::string FrameRate::Text() const {
    std::string text = std::to_string(numerator);
    if (denominator != 1) text += "/" + std::to_string(denominator);
    return text;
}

std::uint16_t FrameRate::HeaderWord() const {
    // Adding half the divisor rounds to the nearest, halves up: 30000/1001 gives 61001 / 2002 =
    // 30.
    const std::uint64_t rounded = (std::uint64_t{numerator} * 2 + denominator) / (2 * denominator);
    return static_cast<std::uint16_t>(rounded < 1 ? 1 : rounded);
}

// At 30000/1001, frame 29 gives 29029 / 30000 = 0 and frame 30 gives 30030 / 30000 = 1.
std::uint64_t FrameRate::SecondsAt(std::uint64_t index) const {
    // index < 2^32 frames and denominator < 2^32: the product fits 64 bits.
    return index * denominator / numerator;
}

std::optional<FrameRate> ParseFrameRate(std::string_view text) {
    const std::size_t slash = text.find('/');
    // Without a slash, substr(0, npos) is the whole text and the denominator stays 1.
    const std::optional<std::uint64_t> numerator = ParseDecimal(text.substr(0, slash), 1, kMaxTerm);
    std::optional<std::uint64_t> denominator = 1;
    if (slash != std::string_view::npos)
        denominator = ParseDecimal(text.substr(slash + 1), 1, kMaxTerm);
    if (!numerator || !denominator) return std::nullopt;
    return Reduced(*numerator, *denominator);
}

std::optional<FrameRate> FrameRateOf(std::uint64_t timeScale, std::uint64_t ticksPerFrame) {
    return Reduced(timeScale, ticksPerFrame);
}

}  // namespace fstool
