/*
 * Turns numbers, byte counts, seconds and raw text into the strings a report page shows. The
 * functions keep no state and build on one another: Size hands small counts to Plural, which
 * groups digits through Count, and TimedDuration wraps Duration. The UTC functions cut fixed
 * character positions out of the text that IsoUtc returns, so they depend on its exact layout.
 */
#include "report/report_text.h"

#include <cstdio>

#include "output/time_format.h"

namespace fstool::report {

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass with the output kept apart, so the ampersand of an entity just written is not
    // escaped a second time.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string F(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string Count(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
        // at i = 1 (6 left) and at i = 4 (3 left). The test on i keeps 123 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return Count(n) + " " + (n == 1 ? one : many);
}

std::string Size(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 is divided once and gives 1.5 KiB. The bound on unit stops at the last entry of units,
    // so 2048 TiB stays "2048.0 TiB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0) return Plural(bytes, "byte", "bytes");
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string Duration(std::uint64_t seconds) {
    const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char text[64];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%llu h %02llu min %02llu s",
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else {
        std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
    }
    return text;
}

std::string TimedDuration(std::uint32_t first, std::uint32_t last) {
    // Also catches last before first, where the unsigned subtraction below would wrap.
    if (last <= first) return "1 s or less";
    // Widened to 64 bits first, so that adding 1 to the full 32-bit range cannot wrap to 0.
    return "about " + Duration(std::uint64_t{last} - first + 1);
}

std::string Utc(std::uint32_t seconds) {
    std::string text = IsoUtc(seconds);  // 2023-11-14T22:13:20Z
    // The positions below hold only for the 20-character form; text of another length goes back
    // unchanged.
    if (text.size() != 20) return text;
    text[10] = ' ';
    text.replace(19, 1, " UTC");
    return text;
}

bool AcrossYears(std::uint32_t lo, std::uint32_t hi) {
    return IsoUtc(lo).substr(0, 4) != IsoUtc(hi).substr(0, 4);
}

std::string TimeLabel(double seconds, double span, bool acrossYears) {
    // Converting a double outside the 32-bit range to an integer is undefined, so it is clamped
    // first. The 0.5 added below rounds to the nearest second, and at the upper limit the cast
    // still truncates to 4294967295.
    const double clamped = seconds < 0 ? 0 : seconds > 4294967295.0 ? 4294967295.0 : seconds;
    const std::string iso = IsoUtc(static_cast<std::uint32_t>(clamped + 0.5));
    if (span <= 86400) return iso.substr(11, 8);
    if (acrossYears) return iso.substr(0, 10);
    std::string text = iso.substr(5, 11);  // 11-14T22:13
    text[5] = ' ';
    return text;
}

std::string TimeAxisTitle(std::uint32_t lo, std::uint32_t hi) {
    const std::string from = IsoUtc(lo).substr(0, 10), to = IsoUtc(hi).substr(0, 10);
    // Unsigned, so lo must not be above hi. A span of a day or less can still touch two dates,
    // hence the optional second one.
    if (hi - lo <= 86400) return "time (UTC, " + from + (from == to ? "" : " to " + to) + ")";
    if (!AcrossYears(lo, hi)) return "time (UTC, " + from.substr(0, 4) + ")";
    return "time (UTC)";
}

std::string PlaceId(std::size_t bin) { return "at-" + std::to_string(bin); }

std::string Link(const std::string& anchor, const std::string& text) {
    return "<a href=\"#" + anchor + "\">" + text + "</a>";
}

}  // namespace fstool::report
