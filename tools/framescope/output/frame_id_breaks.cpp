/*
 * Compares each frame id with the one added before it, counts the steps that are not plus one, and
 * keeps the first kNamed of them for the text and JSON reports. Add must see the frames in listing
 * order, since last_ is its only memory of them.
 */
#include "output/frame_id_breaks.h"

#include "output/frame_summary.h"

namespace fstool {

void FrameIdBreaks::Add(std::size_t frame, std::uint32_t id) {
    // last_ takes the new id even when it breaks the count, so ids 5, 9, 10 give one jump, not
    // two.
    const std::optional<std::uint32_t> previous = std::exchange(last_, id);
    // The count wraps from 2^32 - 1 to 0 like any counter of its width.
    if (!previous || id == static_cast<std::uint32_t>(*previous + 1)) return;
    const bool repeated = id == *previous;
    ++(repeated ? repeated_ : jumps_);
    if (named_.size() < kNamed) named_.push_back({frame, id, *previous, repeated});
}

std::string FrameIdBreaks::Text() const {
    if (named_.empty()) return {};
    std::string text = "frame ids: " + std::to_string(repeated_) + " repeated, " +
                       Plural(jumps_, "jump", "jumps") + ": ";
    for (std::size_t i = 0; i < named_.size(); ++i) {
        const FrameIdBreak& b = named_[i];
        text += (i == 0 ? "" : ", ") + std::string("frame ") + std::to_string(b.frame);
        text += b.repeated ? " repeats id " + std::to_string(b.id)
                           : " jumps from id " + std::to_string(b.previous) + " to " +
                                 std::to_string(b.id);
    }
    // The counts go on once named_ is full: 12 breaks print ten, then the ellipsis.
    if (repeated_ + jumps_ > named_.size()) text += ", ...";
    return text;
}

Json FrameIdBreaks::ToJson() const {
    Json first = Json::array();
    for (const FrameIdBreak& b : named_) {
        first.push_back({{"frame", b.frame},
                         {"frame_id", b.id},
                         {"previous", b.previous},
                         {"kind", b.repeated ? "repeated" : "jump"}});
    }
    return {{"repeated", repeated_}, {"jumps", jumps_}, {"first", std::move(first)}};
}

}  // namespace fstool
