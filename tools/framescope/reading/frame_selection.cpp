/*
 * Turns the text of --frames and --time into a FrameSelection, and answers for a given frame
 * whether it is in. ParseFrames and ParseTimeRange fill separate fields of the same selection, so
 * both may be applied to it, in either order, and Selects then asks a frame to pass both. Text
 * that does not parse, or a range that could hold nothing, ends in an ArgumentError through
 * Refuse.
 */
#include "reading/frame_selection.h"

#include <charconv>

#include "cli/errors.h"
#include "output/time_format.h"

namespace fstool {

namespace {

// Leaves room for the first + 1 that ParseFrames computes for a single frame.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 63;

[[noreturn]] void Refuse(std::string_view option, std::string_view text, const std::string& why) {
    const std::string given = text.empty() ? std::string("\"\"") : std::string(text);
    throw ArgumentError(std::string(option) + " " + given + ": " + why);
}

std::uint64_t Index(std::string_view text, std::string_view whole, std::string_view option) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a number too large for 64 bits through ec; one that fits but reaches 2^63
    // is caught by kIndexLimit.
    if (!digits || ec != std::errc() || ptr != text.data() + text.size() || value >= kIndexLimit) {
        Refuse(option, whole,
               "expected N, A:B (frames A to B-1), A: or :B with frame numbers counted from 0");
    }
    return value;
}

std::uint32_t Time(std::string_view text, std::string_view whole) {
    const std::optional<std::uint32_t> seconds = ParseUtc(text);
    if (!seconds) {
        const std::string why = WhyNotUtc(text);
        Refuse("--time", whole,
               "expected FROM/TO, each YYYY-MM-DDTHH:MM:SSZ or seconds since 1970 (either may "
               "be left out)" +
                   (why.empty() ? std::string() : ": " + std::string(text) + ": " + why));
    }
    return *seconds;
}

}  // namespace

// Both ranges are half-open: --frames 2:5 lets indices 2, 3 and 4 through, and a time equal to
// `to` is already out.
bool FrameSelection::Selects(std::uint64_t index, std::uint32_t seconds) const {
    if (index < first || EndsBefore(index)) return false;
    if (from && seconds < *from) return false;
    if (to && seconds >= *to) return false;
    return true;
}

void ParseFrames(std::string_view text, FrameSelection& selection, std::string_view option) {
    selection.given = std::string(option) + " " + std::string(text);
    if (text.empty()) {
        Refuse(option, text,
               "an empty selection: give N, A:, :B or A:B, or leave " + std::string(option) +
                   " out for every frame");
    }
    const std::size_t colon = text.find(':');
    if (colon == text.npos) {
        selection.first = Index(text, text, option);
        // --frames 8 becomes first 8 and end 9, the same as 8:9 but for `single`.
        selection.end = selection.first + 1;
        selection.single = true;
        return;
    }
    const std::string_view left = text.substr(0, colon);
    const std::string_view right = text.substr(colon + 1);
    if (left.empty() && right.empty()) Refuse(option, text, "give A:, :B or A:B");
    selection.single = false;
    selection.first = left.empty() ? 0 : Index(left, text, option);
    // Cleared first, so that parsing A: into a selection used before does not leave its old end in
    // force.
    selection.end.reset();
    if (!right.empty()) selection.end = Index(right, text, option);
    if (selection.end && *selection.end <= selection.first) {
        Refuse(option, text, "selects no frame: B must be greater than A (A:B is A to B-1)");
    }
}

void ParseTimeRange(std::string_view text, FrameSelection& selection) {
    selection.timeGiven = "--time " + std::string(text);
    if (text.empty()) {
        Refuse("--time", text,
               "an empty selection: give FROM/, /TO or FROM/TO, or leave --time out for every "
               "frame");
    }
    const std::size_t slash = text.find('/');
    if (slash == text.npos) Refuse("--time", text, "expected FROM/TO (either may be left out)");
    const std::string_view left = text.substr(0, slash);
    const std::string_view right = text.substr(slash + 1);
    if (left.empty() && right.empty()) Refuse("--time", text, "give FROM/, /TO or FROM/TO");
    selection.from.reset();
    selection.to.reset();
    if (!left.empty()) selection.from = Time(left, text);
    if (!right.empty()) selection.to = Time(right, text);
    // Equal times are refused as well, because `to` is exclusive and the range would be empty.
    if (selection.from && selection.to && *selection.to <= *selection.from) {
        Refuse("--time", text, "selects no time: TO must be later than FROM");
    }
}

}  // namespace fstool
