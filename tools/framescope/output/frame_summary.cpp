/*
 * Sums up frames one at a time, then derives a duration and a bit rate from the sums and a picture
 * rate.
 */
#include "output/frame_summary.h"

namespace fstool {

void StreamTotals::Add(const FrameSummary& frame) {
    ++frames;
    if (!firstIndex) firstIndex = frame.index;
    lastIndex = frame.index;
    if (frame.header.Encrypted()) ++encrypted;
    if (frame.readability == Readability::Decrypted) ++decrypted;
    if (frame.readability == Readability::NoKey) ++unreadable;
    if (frame.readability == Readability::WrongKey) ++wrongKey;
    if (frame.nals && frame.nals->keyFrame) ++keyFrames;
    dataBytes += frame.header.dataLen;
    blocks += frame.header.BlockCount();
    for (const auto& [kind, n] : frame.items) CountItem(items, kind, n);
}

std::optional<double> DurationSeconds(const StreamTotals& totals, std::optional<Ratio> rate) {
    // A zero num would divide by zero below; firstIndex is unset until a frame has been added.
    if (!rate || !totals.firstIndex || rate->num == 0) return std::nullopt;
    // Indexes, not the frame count, set the span: 10 to 34 make 25 intervals, one second at 25/1.
    // Frames must be added in rising index order, as the subtraction is unsigned.
    const double intervals = static_cast<double>(totals.lastIndex - *totals.firstIndex + 1);
    return intervals * rate->den / rate->num;
}

std::optional<std::uint64_t> BitRate(const StreamTotals& totals, std::optional<Ratio> rate) {
    const std::optional<double> seconds = DurationSeconds(totals, rate);
    if (!seconds) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<double>(totals.dataBytes) * 8 / *seconds);
}

std::string Plural(std::uint64_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace fstool
