/*
 * Turns the stream reader's records of skipped bytes, breaks and new segments into one line of
 * text each, leaving the line end to the caller.
 */
#include "reading/skipped_ranges.h"

#include "output/time_format.h"
#include "reading/library_calls.h"

namespace fstool {

// Offset 2160 with length 5000 covers bytes 2160 to 7159.
std::string SkippedLine(const SkippedRange& range) {
    return "skipped offset " + std::to_string(range.offset) + " length " +
           std::to_string(range.length) + ": " + range.reason;
}

// The reader counts frames from 0, so a break after 150 frames names frame 150.
std::string BreakLine(const Discontinuity& at) {
    return "break before frame " + std::to_string(at.frameIndex) + ": " +
           resync::BreakName(at.kind) + " (frame id " + std::to_string(at.idBefore) + " to " +
           std::to_string(at.idAfter) + ", time " + IsoUtc(at.timeBefore) + " to " +
           IsoUtc(at.timeAfter) + ")";
}

// word2 is where the reader looks for the codec code (21, 22 or 23).
std::string SegmentLine(std::size_t frameIndex, std::span<const std::uint8_t> streamHeader) {
    const tStreamInfo v = StreamHeaderValues(streamHeader);
    return "stream segment from frame " + std::to_string(frameIndex) + ": stream header word0 " +
           std::to_string(v.uiWord0) + ", word2 " + std::to_string(v.uiWord2) + ", word4 " +
           std::to_string(v.uiWord4);
}

}  // namespace fstool
