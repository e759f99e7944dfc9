// How the commands tell of the bytes that --resync skipped (one line per
// range, in the listing of `info` or on standard error), of the breaks in
// the frame ids and times, and of the segments that later stream headers
// begin.
#pragma once

#include <span>
#include <string>

#include "reading/stream_reader.h"

namespace fstool {

// "skipped offset 2160 length 5000: invalid frame header: ..."
std::string SkippedLine(const SkippedRange& range);

// "break before frame 150: ids restart (frame id 149 to 0, time
// 2023-11-14T22:15:20Z to 2023-11-14T22:15:21Z)"
std::string BreakLine(const Discontinuity& at);

// "stream segment from frame 150: stream header word0 1, word2 23, word4 25"
std::string SegmentLine(std::size_t frameIndex, std::span<const std::uint8_t> streamHeader);

}  // namespace fstool
