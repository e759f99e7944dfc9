/*
 * Converts between unsigned 32-bit seconds since 1970 and UTC text. Writing splits the count into
 * a calendar day and a second of the day and fills a fixed template. Reading tries a plain number
 * first, then the fixed 20-character form, and checks the calendar and the 32-bit range. WhyNotUtc
 * is for a text that ParseUtc has refused: it looks at the date first, then at what follows the
 * seconds, to name a precise reason.
 */
#include "output/time_format.h"

#include <charconv>
#include <chrono>

namespace fstool {

namespace {

using Days = std::chrono::sys_days;

// The whole text must be digits: from_chars takes no leading space or plus sign, and a minus sign
// fails for an unsigned value. A number above 64 bits fails as well.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Reads exactly `width` digits at `at`; `value` is left alone on failure.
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
    std::string text;
    AppendIsoUtc(seconds, text);
    return text;
}

void AppendIsoUtc(std::uint32_t seconds, std::string& out) {
    const auto days = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(seconds)}});
    const std::chrono::year_month_day date{days};
    // For 1700000000 this is 80000: hour 80000 / 3600 = 22, minute 1333 % 60 = 13, second 80000 %
    // 60 = 20.
    const std::uint32_t ofDay = seconds % 86400u;
    // Written digit by digit: the tool prints one for each of many frames.
    // The years of an unsigned 32-bit count are 1970 to 2106: four digits.
    char text[] = "YYYY-MM-DDTHH:MM:SSZ";
    const auto put = [&text](std::size_t at, unsigned value, int digits) {
        // Fills from the last digit to the first, so a small value gets leading zeros: 7 in two
        // digits is "07".
        for (int k = digits - 1; k >= 0; --k, value /= 10) {
            text[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    put(5, static_cast<unsigned>(date.month()), 2);
    put(8, static_cast<unsigned>(date.day()), 2);
    put(11, ofDay / 3600u, 2);
    put(14, ofDay / 60u % 60u, 2);
    put(17, ofDay % 60u, 2);
    // The size of the array counts its null, which is not appended.
    out.append(text, sizeof text - 1);
}

std::optional<std::uint32_t> ParseUtc(std::string_view text) {
    std::uint64_t count = 0;
    // Tried before the date form, so "2023" is 2023 seconds after the start of 1970 and not a
    // year.
    if (ParseNumber(text, count)) {
        if (count > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(count);
    }
    // YYYY-MM-DDTHH:MM:SSZ
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length is tested first, which keeps the fixed indexes inside the text.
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
    // Refuses days such as 2023-02-30, and also a second of 60, so a leap second cannot be given.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t days = Days{date}.time_since_epoch().count();
    // The sum is 64-bit, so late dates cannot wrap before the range test. 2106-02-07T06:28:15 is
    // 49710 * 86400 + 23295 = 4294967295, the last one accepted; a second later is refused.
    const std::int64_t total = days * 86400 + hour * 3600 + minute * 60 + second;
    if (total < 0 || total > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

std::string WhyNotUtc(std::string_view text) {
    unsigned year = 0, month = 0, day = 0;
    const bool dated = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                       Field(text, 0, 4, year) && Field(text, 5, 2, month) &&
                       Field(text, 8, 2, day);
    // Without a readable date in front, no reason can be named.
    if (!dated) return {};
    const std::string date(text.substr(0, 10));
    if (!std::chrono::year_month_day{std::chrono::year{static_cast<int>(year)},
                                     std::chrono::month{month}, std::chrono::day{day}}
             .ok()) {
        return date + " is not a day of the calendar";
    }
    if (text.size() == 10) return "a date alone: give the time of day too, " + date + "T00:00:00Z";
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ')) return {};
    // Date and time of day take 19 characters; what comes after them decides the reason: a point,
    // a sign or nothing.
    const std::string_view rest = text.substr(19);
    if (!rest.empty() && rest[0] == '.') {
        return "fractional seconds: the frames' times are whole seconds (" +
               std::string(text.substr(0, 19)) + "Z)";
    }
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        return "an offset from UTC (" + std::string(rest) + "): give the time in UTC, ending in Z";
    }
    if (rest.empty()) return "no Z at the end: the time is UTC, written " + std::string(text) + "Z";
    if (rest == "Z" && !ParseUtc(text)) {
        return "outside the times a stream holds, 1970-01-01T00:00:00Z to 2106-02-07T06:28:15Z";
    }
    return {};
}

}  // namespace fstool
