// Which frames a command works on: `--frames SEL` by index (N, A:B for A
// to B-1, A: and :B) and `--time FROM/TO` by the frames' time (FROM up to,
// not including, TO; either side may be left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fstool {

struct FrameSelection {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> end;   // one past the last index
    std::optional<std::uint32_t> from;  // seconds since 1970, inclusive
    std::optional<std::uint32_t> to;    // exclusive
    std::string given;                  // the option as given, "--frames 8", for messages
    std::string timeGiven;              // "--time FROM/TO", for messages
    // Given as N: a stream without frame N is a mistake (a range past the
    // end just selects nothing).
    bool single = false;

    bool OneFrame() const { return single; }

    bool Selects(std::uint64_t index, std::uint32_t seconds) const;
    // No frame at or after `index` can be selected: the read may stop.
    bool EndsBefore(std::uint64_t index) const { return end && index >= *end; }
    bool ByTime() const { return from || to; }
    bool Everything() const { return first == 0 && !end && !ByTime(); }
};

// Reads SEL into `selection`; throws ArgumentError naming the option and what
// is wrong. Indices are plain decimal numbers below 2^63.
void ParseFrames(std::string_view text, FrameSelection& selection,
                 std::string_view option = "--frames");
// FROM/TO, each an ISO 8601 UTC time as printed or a count of seconds.
void ParseTimeRange(std::string_view text, FrameSelection& selection);

}  // namespace fstool
