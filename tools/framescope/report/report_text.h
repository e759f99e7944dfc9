// How the report writes numbers, sizes, durations and times, and escapes
// what it takes from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fstool::report {

// Text for an HTML element or a quoted attribute.
std::string Escape(std::string_view text);

std::string F(double v);             // "12.5": one decimal, for SVG coordinates
std::string Count(std::uint64_t n);  // "1,234,567"
std::string Plural(std::uint64_t n, const char* one, const char* many);
std::string Size(std::uint64_t bytes);        // "1.5 MiB"
std::string Duration(std::uint64_t seconds);  // "1 h 02 min 03 s"
// How long frames stamped with the whole seconds `first` to `last` last:
// last minus first plus the last second, which its frames fill up to its
// end ("about 6 s" for 150 frames at 25 fps stamped 0 to 5, where the
// difference of the stamps says 5 s); "1 s or less" within one second.
std::string TimedDuration(std::uint32_t first, std::uint32_t last);
std::string Utc(std::uint32_t seconds);  // "2023-11-14 22:13:20 UTC"
// "22:13:20" when `span` (seconds) is at most a day, "11-14 22:13" within
// one year, "2023-11-14" across years.
std::string TimeLabel(double seconds, double span, bool acrossYears);
// Whether the times from lo to hi lie in more than one calendar year.
bool AcrossYears(std::uint32_t lo, std::uint32_t hi);
// The title of a time axis from lo to hi, with what its labels leave out:
// "time (UTC, 2024-05-01)", "time (UTC, 2023-12-31 to 2024-01-01)",
// "time (UTC, 2024)"; across years the labels are dates.
std::string TimeAxisTitle(std::uint32_t lo, std::uint32_t hi);

// The anchor of the page's place for the frame-size chart's bin `bin`,
// and a link to it.
std::string PlaceId(std::size_t bin);
std::string Link(const std::string& anchor, const std::string& text);

}  // namespace fstool::report
