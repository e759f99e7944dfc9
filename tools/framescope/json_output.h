// The machine-readable forms of `info` (one JSON document, written piece by
// piece so that memory stays bounded) and `userdata` (JSON Lines: one
// object per item). The schema is in README.md.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "errors.h"
#include "frame_nals.h"
#include "frame_summary.h"
#include "item_text.h"

namespace fstool {

using Json = nlohmann::ordered_json;

Json StreamHeaderJson(const tStreamInfo& headerValues);
Json FrameJson(const FrameSummary& frame);
Json TotalsJson(const StreamTotals& totals);
Json ErrorJson(const InputError& error);
// The stream details; null when no SPS was found.
Json VideoJson(const VideoDetails& video);

// One line of `userdata --json`.
Json ItemJson(std::size_t frameIndex, std::uint64_t frameOffset, const FrameHeader& header,
              const UserDataItem& item);

// `info --json`: the opening of the document, each frame, and the close.
class InfoJsonWriter {
  public:
    void Begin(const tStreamInfo& headerValues, const CodecChoice& codec,
               std::optional<std::uint64_t> fileSize);
    void Frame(const FrameSummary& frame);
    void End(const StreamTotals& totals, const VideoDetails& video, const InputError* error);

  private:
    std::size_t frames_ = 0;
};

}  // namespace fstool
