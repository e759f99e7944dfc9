// Times of the format (seconds since 1970-01-01 00:00:00 UTC, unsigned
// 32-bit) as ISO 8601 text, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fstool {

// "2023-11-14T22:13:20Z"
std::string IsoUtc(std::uint32_t seconds);
// The same appended to `out`, for the many rows of a listing.
void AppendIsoUtc(std::uint32_t seconds, std::string& out);

// "YYYY-MM-DDTHH:MM:SSZ" (also with a space for the T), or a plain count of
// seconds; nullopt when the text is neither or lies outside 1970-01-01
// 00:00:00 to 2106-02-07 06:28:15.
std::optional<std::uint32_t> ParseUtc(std::string_view text);

// Why ParseUtc refuses a text that is near a time: an offset in place of
// Z, fractional seconds, a date alone, a day the calendar does not have, a
// time outside the range. Empty when no reason more precise than the
// general form can be given.
std::string WhyNotUtc(std::string_view text);

}  // namespace fstool
