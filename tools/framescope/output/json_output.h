// The machine-readable forms of `info` (one JSON document, written piece by
// piece so that memory stays bounded), `userdata` (JSON Lines: one object
// per item) and the summaries of the writing commands. Their JSON Schemas
// are in schemas/; every document carries "schema": kJsonSchemaVersion.
// Text that is not UTF-8 (a file name, say) is written with each bad byte
// replaced by U+FFFD, so the output always parses.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/errors.h"
#include "output/frame_fields.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "reading/stream_reader.h"
#include "video/frame_nals.h"
#include "video/video_segments.h"

namespace fstool {

using Json = nlohmann::ordered_json;

inline constexpr int kJsonSchemaVersion = 1;

// One line of JSON; bytes that are not UTF-8 become U+FFFD.
std::string JsonText(const Json& json);

// {"time": 1, "lpr": 2}: the counts by kind, in their order.
Json ItemCountsJson(const std::vector<std::pair<ItemKind, int>>& items);
Json StreamHeaderJson(const tStreamInfo& headerValues);
// The frame's members: every field, or those given, in their order.
Json FrameJson(const FrameSummary& frame);
Json FrameJson(const FrameSummary& frame, const std::vector<const FrameField*>& fields);
// `rate`: the picture rate the duration and bit rate are counted with.
Json TotalsJson(const StreamTotals& totals, std::optional<Ratio> rate);
Json ErrorJson(const InputError& error);
// The video segments of the frames listed.
Json VideoJson(const VideoSegments& video);
// The error member of a failure that is not in the input (an interruption,
// a failed write): {"message": ..., "detail": ..., "offset": null}.
Json ErrorJson(const std::string& message, const std::string& detail);
Json SkippedJson(const SkippedRange& range);
Json BreakJson(const Discontinuity& at);

// One line of `userdata --json`.
Json ItemJson(std::size_t frameIndex, std::uint64_t frameOffset, const FrameHeader& header,
              const UserDataItem& item);

// `info --json`: the opening of the document, each frame, and the close.
class InfoJsonWriter {
  public:
    // Every frame with every member.
    InfoJsonWriter() = default;
    // `listFrames` false: the summary, without "frames". `chosen`: the
    // frames' members, named in a "fields" member; empty: all of them.
    // With `file`, the document is one line that begins with "file" (the
    // form of a file among many).
    InfoJsonWriter(bool listFrames, std::vector<const FrameField*> chosen,
                   std::optional<std::string> file = std::nullopt)
        : listFrames_(listFrames), chosen_(std::move(chosen)), file_(std::move(file)) {}

    void Begin(const tStreamInfo& headerValues, const CodecChoice& codec,
               std::optional<std::uint64_t> fileSize);
    void Frame(const FrameSummary& frame);
    // `skipped`: the ranges that --resync skipped (a "skipped" list), or
    // nullptr without --resync. `frameIds`: where the ids do not count up
    // by one (FrameIdBreaks). `breaks` and `segments`: the "breaks" and
    // "stream_segments" lists (BreakJson; frame, stream_header, codec, codec_from).
    void End(const StreamTotals& totals, const VideoSegments& video, const Json& error,
             const std::vector<SkippedRange>* skipped = nullptr, const Json& frameIds = nullptr,
             const Json& breaks = Json(), const Json& segments = Json());

  private:
    bool listFrames_ = true;
    std::vector<const FrameField*> chosen_;
    std::optional<std::string> file_;
    std::size_t frames_ = 0;
};

}  // namespace fstool
