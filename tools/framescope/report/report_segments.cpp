/*
 * Cuts a run of frames into segments and words what changed at each cut. Frame must be called in
 * recording order: the first call opens a segment, later ones extend it or open another through
 * Start, which also sets the format that following frames are compared with.
 */
#include "report/report_segments.h"

#include <utility>

namespace fstool::report {

std::string FormatChange(const VideoFormat& from, const VideoFormat& to) {
    std::string out;
    const auto add = [&out](bool differs, const char* what) {
        if (!differs) return;
        out += out.empty() ? "" : " and ";
        out += what;
    };
    add(from.codec != to.codec, "codec");
    add(from.resolution != to.resolution, "resolution");
    add(from.profile != to.profile, "profile");
    add(from.depth != to.depth, "bit depth or chroma");
    return out;
}

void SegmentTracker::Start(std::size_t index, std::uint32_t time, std::uint64_t offset,
                           const std::optional<VideoFormat>& format, std::string cause) {
    ++total_;
    current_ = format;
    // Past kMaxKept only total_ and current_ move on, so the last kept segment is then no longer
    // the current one.
    if (segments_.size() < kMaxKept) {
        segments_.push_back({index, index, time, offset, format, std::move(cause)});
    }
}

void SegmentTracker::Frame(std::size_t index, std::uint32_t time, std::uint64_t offset,
                           const std::optional<VideoFormat>& format, bool newRecording) {
    if (total_ == 0) {
        Start(index, time, offset, format, "start");
        return;
    }
    // Tested before the format, so a joined recording gets its own segment even when its format is
    // unchanged.
    if (newRecording) {
        Start(index, time, offset, format ? format : current_, "second recording");
        return;
    }
    if (format && current_ && *format != *current_) {
        Start(index, time, offset, format, FormatChange(*current_, *format));
        return;
    }
    if (format && !current_) {
        // The first parameter set met tells the format of the frames before it.
        current_ = format;
        // Once segments have been left out, total_ exceeds the list's size and the last kept one
        // must stay as it is.
        if (total_ <= segments_.size()) segments_.back().format = format;
    }
    if (total_ <= segments_.size()) segments_.back().last = index;
}

}  // namespace fstool::report
