/*
 * Routes the frames of a selecting command to its writer: frames ahead of the selection are stored
 * in a ClipStart, the first selected one opens the clip, and later selected ones are written
 * directly.
 */
#include "reading/clip_feed.h"

#include <utility>

namespace fstool {

ClipFeed::ClipFeed(const FrameSelection& selection, bool exact)
    : fromKeyFrame_(!exact && !selection.Everything()), exact_(exact) {}

bool ClipFeed::Frame(const StreamReader& reader, Readability readability,
                     std::span<const std::uint8_t> bytes, bool withHeader, bool selected,
                     const Write& write) {
    // opened_ stays false when everything is selected without --exact, so Start() then returns
    // null.
    if (opened_ || (selected && !fromKeyFrame_ && !exact_)) {
        if (selected) write(reader.FrameIndex(), reader.FrameOffset(), readability, bytes);
        return false;
    }
    if (!selected && !fromKeyFrame_) return false;
    ClipFrame frame{reader.FrameIndex(), reader.FrameOffset(),
                    framebuild::Bytes(bytes.begin(), bytes.end()), readability, withHeader};
    // The first frame that gets here settles the codec for the whole clip, so it may be one from
    // before the selection.
    if (!start_) start_.emplace(ClipCodec(reader, frame.Data()));
    if (!selected) {
        start_->Before(std::move(frame));
        return false;
    }
    opened_ = true;
    if (exact_) {
        const bool notKey = frame.Readable() && !start_->IsKeyFrame(frame);
        write(frame.index, frame.offset, frame.readability, frame.bytes);
        return notKey;
    }
    for (const ClipFrame& f : start_->Open(std::move(frame))) {
        write(f.index, f.offset, f.readability, f.bytes);
    }
    return false;
}

}  // namespace fstool
