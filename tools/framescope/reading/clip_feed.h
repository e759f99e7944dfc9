// The frames of a command that writes a selection (extract, decrypt), on
// their way to its output: before the selection they go to a ClipStart, at
// the first selected frame the clip opens, then each selected frame is
// written as it comes. With --exact, or without a selection, nothing is
// added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "reading/clip_start.h"
#include "reading/frame_selection.h"
#include "reading/stream_reader.h"

namespace fstool {

class ClipFeed {
  public:
    ClipFeed(const FrameSelection& selection, bool exact);

    // Whether the frames before the selection's first index must be read.
    bool ReadsBeforeFirst() const { return fromKeyFrame_; }

    using Write = std::function<void(std::size_t index, std::uint64_t offset,
                                     Readability readability, std::span<const std::uint8_t> bytes)>;
    // The frame that `reader` read last: `bytes` as the command writes it
    // (whole with its header when `withHeader`), `selected` whether the
    // selection holds it. Returns true when it opened the output with
    // --exact at a frame that is not a key frame.
    bool Frame(const StreamReader& reader, Readability readability,
               std::span<const std::uint8_t> bytes, bool withHeader, bool selected,
               const Write& write);

    // Once the output is open: where it started.
    const ClipStart* Start() const { return opened_ && start_ ? &*start_ : nullptr; }

  private:
    bool fromKeyFrame_;
    bool exact_;
    bool opened_ = false;
    std::optional<ClipStart> start_;
};

}  // namespace fstool
