/*
 * Turns colour code points, the range flag, aspect ratios and VUI timing into names or reduced
 * ratios. The three code point lookups differ only in the table they hand to NameIn. The ratio
 * functions divide by the greatest common divisor in 64 bits, and those that return a Ratio then
 * halve both sides until they fit its 32-bit fields.
 */
#include "video/colour_names.h"

#include <cstdint>
#include <numeric>
#include <string_view>

namespace fstool {

namespace {

// Tested before a table is indexed, so entry 2 of each table is never read.
constexpr unsigned kUnspecified = 2;

// Indexed by code point (H.273); empty strings are reserved values.
constexpr std::string_view kPrimaries[] = {
    "reserved", "bt709",  "",         "",         "bt470m",   "bt470bg", "smpte170m", "smpte240m",
    "film",     "bt2020", "smpte428", "smpte431", "smpte432", "",        "",          "",
    "",         "",       "",         "",         "",         "",        "ebu3213"};
// Position is the code point, so gaps must keep their empty strings: 16 has to land on
// "smpte2084".
constexpr std::string_view kTransfers[] = {
    "reserved",  "bt709",     "",          "",         "gamma22",      "gamma28", "smpte170m",
    "smpte240m", "linear",    "log100",    "log316",   "iec61966-2-4", "bt1361e", "iec61966-2-1",
    "bt2020-10", "bt2020-12", "smpte2084", "smpte428", "arib-std-b67"};
// Here code point 0 has a real name, unlike in the two tables above.
constexpr std::string_view kMatrices[] = {"gbr",
                                          "bt709",
                                          "",
                                          "",
                                          "fcc",
                                          "bt470bg",
                                          "smpte170m",
                                          "smpte240m",
                                          "ycgco",
                                          "bt2020nc",
                                          "bt2020c",
                                          "smpte2085",
                                          "chroma-derived-nc",
                                          "chroma-derived-c",
                                          "ictcp"};

template <std::size_t N>
std::optional<std::string> NameIn(const std::string_view (&names)[N],
                                  std::optional<unsigned> value) {
    if (!value || *value == kUnspecified) return std::nullopt;
    // The bound is tested first, as it guards the index. With kPrimaries, 13 is an empty entry and
    // 23 is past the end; both give "reserved".
    if (*value >= N || names[*value].empty()) return "reserved";
    return std::string(names[*value]);
}

}  // namespace

std::optional<std::string> PrimariesName(std::optional<unsigned> value) {
    return NameIn(kPrimaries, value);
}
std::optional<std::string> TransferName(std::optional<unsigned> value) {
    return NameIn(kTransfers, value);
}
std::optional<std::string> MatrixName(std::optional<unsigned> value) {
    return NameIn(kMatrices, value);
}

std::optional<std::string> RangeName(std::optional<bool> fullRange) {
    if (!fullRange) return std::nullopt;
    return *fullRange ? "pc" : "tv";
}

std::string RatioText(Ratio ratio, char separator) {
    // The divisor is 0 only when both sides are 0; 1 then stands in for it, and 0 and 0 print as
    // "0:0".
    const std::uint64_t divisor = std::gcd(std::uint64_t{ratio.num}, std::uint64_t{ratio.den});
    const std::uint64_t d = divisor == 0 ? 1 : divisor;
    return std::to_string(ratio.num / d) + separator + std::to_string(ratio.den / d);
}

Ratio DisplayAspect(std::uint32_t width, std::uint32_t height, Ratio sample) {
    // Widened before multiplying, so the products cannot wrap. 720x576 with 16:15 gives 11520 and
    // 8640, whose divisor 2880 leaves 4:3.
    std::uint64_t num = std::uint64_t{width} * sample.num;
    std::uint64_t den = std::uint64_t{height} * sample.den;
    const std::uint64_t divisor = std::gcd(num, den);
    if (divisor != 0) {
        num /= divisor;
        den /= divisor;
    }
    // Both fit 32 bits once reduced for any size and ratio of 16 bits a side;
    // a ratio that does not is scaled down.
    while (num > UINT32_MAX || den > UINT32_MAX) {
        // Both sides are halved together, which keeps the ratio up to the bits dropped.
        num >>= 1;
        den >>= 1;
    }
    return {static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

std::optional<Ratio> VuiFrameRate(bool h264, const VuiFacts& vui) {
    // With both values nonzero, the divisor below cannot be 0.
    if (vui.numUnitsInTick == 0 || vui.timeScale == 0) return std::nullopt;
    std::uint64_t num = vui.timeScale;
    // Doubled in 64 bits because the result may need 33. A time scale of 60000 with 1001 units
    // gives 60000/2002, reduced to 30000/1001, for H.264, and 60000/1001 for H.265.
    std::uint64_t den = std::uint64_t{vui.numUnitsInTick} * (h264 ? 2 : 1);
    const std::uint64_t divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    // Only the denominator can be too large: the numerator starts as a 32-bit value and only
    // shrinks.
    while (den > UINT32_MAX) {
        num >>= 1;
        den >>= 1;
    }
    // The halving can turn a numerator of 1 into 0, which would be no usable rate.
    if (num == 0) return std::nullopt;
    return Ratio{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

}  // namespace fstool
