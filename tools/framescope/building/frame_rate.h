// The frame rate of the frames `pack` makes: N or N/D frames a second
// (30000/1001 for 29.97), and the time of each frame computed from the
// exact rate, never from a rounded one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fstool {

struct FrameRate {
    std::uint32_t numerator = 25;
    std::uint32_t denominator = 1;

    // "25", "30000/1001": as given, in lowest terms.
    std::string Text() const;
    // The stream header's word4, a whole number of frames a second: the rate
    // rounded to the nearest, at least 1.
    std::uint16_t HeaderWord() const;
    // Whole seconds from the first frame to frame `index`:
    // floor(index * denominator / numerator).
    std::uint64_t SecondsAt(std::uint64_t index) const;
    double Value() const { return static_cast<double>(numerator) / denominator; }
};

// The rates --fps takes: from 1 to 1000 frames a second.
constexpr std::uint32_t kMinFrameRate = 1;
constexpr std::uint32_t kMaxFrameRate = 1000;

// "N" or "N/D" with whole numbers in decimal (N, D from 1 to 1000000) whose
// quotient lies from 1 to 1000; nullopt for anything else.
std::optional<FrameRate> ParseFrameRate(std::string_view text);

// A rate from a stream's own timing (ticks and the ticks of one frame),
// reduced; nullopt when it lies outside the rates --fps takes.
std::optional<FrameRate> FrameRateOf(std::uint64_t timeScale, std::uint64_t ticksPerFrame);

}  // namespace fstool
