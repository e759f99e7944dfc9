// What a clip's summary says about where it starts: the frames put before
// the selection and the parameter sets carried into its first frame.
#pragma once

#include <string>

#include "reading/clip_feed.h"

namespace fstool {

// ", 7 frames added before the selection, from key frame 20, 2 parameter
// sets carried into frame 20": empty when nothing was added.
std::string ClipStartText(const ClipFeed& clip);
// The same as numbers, 0 without a selection.
std::size_t AddedBefore(const ClipFeed& clip);
std::size_t ParameterSetsAdded(const ClipFeed& clip);

// With --exact: a warning on standard error that the first frame written,
// `index`, is not a key frame, as a decoder cannot start there.
void WarnNotKeyFrame(const std::string& path, std::size_t index);

}  // namespace fstool
