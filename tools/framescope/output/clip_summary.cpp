/*
 * Puts into words and numbers what a clip feed placed ahead of the selection, and warns when the
 * output begins at a frame that is not a key frame. The text and both counts read the same
 * clip.Start(), where null means that there is nothing to report.
 */
#include "output/clip_summary.h"

#include <cstdio>

#include "output/frame_summary.h"

namespace fstool {

std::size_t AddedBefore(const ClipFeed& clip) {
    return clip.Start() != nullptr ? clip.Start()->FramesAdded() : 0;
}

std::size_t ParameterSetsAdded(const ClipFeed& clip) {
    return clip.Start() != nullptr ? clip.Start()->ParameterSetsAdded() : 0;
}

std::string ClipStartText(const ClipFeed& clip) {
    std::string text;
    if (clip.Start() == nullptr) return text;
    const ClipStart& start = *clip.Start();
    // The two parts are independent, and each brings its own leading comma, so the result can be
    // appended straight to a summary line: 1 frame and no parameter sets give only the first part.
    if (start.FramesAdded() > 0) {
        text += ", " + Plural(start.FramesAdded(), "frame", "frames") +
                " added before the selection, from key frame " + std::to_string(start.FirstFrame());
    }
    if (start.ParameterSetsAdded() > 0) {
        text += ", " + Plural(start.ParameterSetsAdded(), "parameter set", "parameter sets") +
                " carried into frame " + std::to_string(start.FirstFrame());
    }
    return text;
}

void WarnNotKeyFrame(const std::string& path, std::size_t index) {
    std::fflush(stdout);  // in order with what the command printed before
    std::fprintf(stderr,
                 "framescope: warning: %s: frame %zu, the first written, is not a key frame: "
                 "a decoder cannot start there (without --exact the output starts at the key "
                 "frame before it)\n",
                 path.c_str(), index);
}

}  // namespace fstool
