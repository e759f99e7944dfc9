/*
 * Converts between UTC text and seconds since 1970-01-01T00:00:00Z, held in 32 unsigned bits,
 * which end at 2106-02-07T06:28:15Z. IsoUtc writes one fixed 20-character form. ParseUtc reads
 * that form back to the same number, and also takes a space for the T or a plain decimal count.
 */
#include "time_format.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace fstool {

namespace {

using Days = std::chrono::sys_days;

// True only if the whole text is one number: from_chars stops at the first non-digit, so "12x"
// fails the pointer test, and a value above 64 bits sets ec.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Leaves value untouched on failure.
bool Field(std::string_view text, std::size_t at, std::size_t width, unsigned& value) {
    std::uint64_t v = 0;
    if (at + width > text.size()) return false;
    const std::string_view digits = text.substr(at, width);
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    if (!ParseNumber(digits, v)) return false;
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

std::string IsoUtc(std::uint32_t seconds) {
    // 1700000000 is 19675 whole days, which give 2023-11-14, and 80000 seconds left over, which
    // give 22:13:20.
    const auto days = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(seconds)}});
    const std::chrono::year_month_day date{days};
    const std::uint32_t ofDay = seconds % 86400u;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), ofDay / 3600u, ofDay / 60u % 60u, ofDay % 60u);
    return text;
}

std::optional<std::uint32_t> ParseUtc(std::string_view text) {
    std::uint64_t count = 0;
    // A dated text cannot pass as a count, since its hyphens stop the number early.
    if (ParseNumber(text, count)) {
        if (count > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(count);
    }
    // YYYY-MM-DDTHH:MM:SSZ
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length is tested first, which keeps the indexes after it in range.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z') {
        return std::nullopt;
    }
    if (!Field(text, 0, 4, year) || !Field(text, 5, 2, month) || !Field(text, 8, 2, day) ||
        !Field(text, 11, 2, hour) || !Field(text, 14, 2, minute) || !Field(text, 17, 2, second)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)},
                                           std::chrono::month{month}, std::chrono::day{day}};
    // Refuses days such as 02-30 before the conversion to a day count, and second 60 too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t days = Days{date}.time_since_epoch().count();
    const std::int64_t total = days * 86400 + hour * 3600 + minute * 60 + second;
    // Dates before 1970 come out negative: 1969-12-31T23:59:59Z is -86400 + 86399 = -1.
    if (total < 0 || total > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

}  // namespace fstool
