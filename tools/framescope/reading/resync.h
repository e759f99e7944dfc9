// Finding the way back into a damaged stream file: where the frames stop
// following each other (a header that breaks the rule, a frame that runs
// past the end of the file, bytes that are no frame), the reader searches
// forward for the next place where a frame of this recording plausibly
// begins. Pure functions over bytes; the stream reader feeds them its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "reading/frame_header_check.h"

namespace fstool::resync {

// What a look at the bytes from some position on can tell.
enum class Verdict {
    Frame,     // a frame begins here
    NotFrame,  // no frame begins here
    NeedMore,  // the bytes buffered end before the answer; more of the file decides
};

// The last frame read well: the frame found after a damaged place must
// continue it.
struct LastFrame {
    std::uint32_t frameId = 0;
    std::uint32_t time = 0;
};

// Frame ids may step forward past the frames that the skipped bytes could
// have held (one per 32 bytes), and by this many more for frames whose bytes
// are gone altogether (a cut).
constexpr std::uint32_t kIdStepMargin = 1024;
// Frame times may step back by this much (clocks are set) and forward by a
// day (a recording paused), no more.
constexpr std::int64_t kTimeBackSeconds = 60;
constexpr std::int64_t kTimeAheadSeconds = 86400;

// Whether frame data begins with an Annex B start code (00 00 01 or
// 00 00 00 01), as every video frame's does.
bool StartsWithStartCode(std::span<const std::uint8_t> data);

// Whether a frame found by the search begins at the start of `bytes` (which
// runs to the end of what is buffered; `atEnd`: the file ends there): a
// header by the rule, the whole frame in the file, and data that begins
// with a start code. The data of an encrypted frame begins with ciphertext,
// so an encrypted frame must instead be followed by a valid frame header or
// by fewer than 32 bytes before the end of the file (its data cannot be
// checked without the key); and, when `last` is known, continuing it: its
// frame id 1 to `skipped` / 32 + kIdStepMargin ahead (modulo 2^32), its
// time within kTimeBackSeconds before and kTimeAheadSeconds after.
Verdict CheckCandidate(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skipped);

bool Continues(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped);

// Whether the 88 bytes at the start of `bytes` are the stream header of a
// second recording joined to this one: its first six bytes (the three
// values) equal `streamHeader`'s and a frame (by CheckCandidate, with no
// frame to continue) follows it.
Verdict CheckJoinedStreamHeader(std::span<const std::uint8_t> bytes, bool atEnd,
                                std::span<const std::uint8_t> streamHeader);

// The first position in `bytes` where CheckCandidate finds a frame
// (verdict Frame); or where it cannot tell without more bytes (NeedMore:
// every position before it is no frame); or NotFrame with the position
// bytes.size() when no position is a frame and the file ends there.
// `skippedBefore` counts the damaged bytes before `bytes`. Given the file's
// `streamHeader`, a frame that does not continue `last` is taken all the
// same when the 88 bytes before it are a stream header with the same three
// values: a second recording joined on after a frame that was cut short
// (`joined` is then set). Each position is looked at once: linear in the
// bytes searched.
struct SearchResult {
    Verdict verdict = Verdict::NotFrame;
    std::size_t position = 0;
    bool joined = false;
};
SearchResult FindFrame(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skippedBefore,
                       std::span<const std::uint8_t> streamHeader = {});

}  // namespace fstool::resync
