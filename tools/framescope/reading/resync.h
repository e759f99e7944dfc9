// Finding the way back into a damaged stream file: where the frames stop
// following each other (a header that breaks the rule, a frame that runs
// past the end of the file, bytes that are no frame), the reader searches
// forward for the next place where a frame plausibly begins. Pure functions
// over bytes; the stream reader feeds them its buffer.
//
// Continuity of id and time is a preference, never a veto: a frame that
// continues the last one read well needs little more evidence (a header by
// the rule, the whole frame in the file, data that begins with a start
// code), and a frame that does not (a camera rebooted, was off for days,
// had its clock set) is taken when the frame after it is one too, or the
// file ends with it. So no single frame, however it got its id, decides
// what the rest of the file may hold.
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

// The last frame read well: a frame that continues it needs less evidence.
struct LastFrame {
    std::uint32_t frameId = 0;
    std::uint32_t time = 0;
};

// Frame ids may step forward past the frames that the skipped bytes could
// have held (one per 32 bytes), and by this many more for frames whose bytes
// are gone altogether (a cut).
constexpr std::uint32_t kIdStepMargin = 1024;
// Frame times may step back by this much (clocks are set) and forward by a
// day (a recording paused) and still continue the frame before.
constexpr std::int64_t kTimeBackSeconds = 60;
constexpr std::int64_t kTimeAheadSeconds = 86400;

// Whether frame data begins with an Annex B start code (00 00 01 or
// 00 00 00 01), as every video frame's does.
bool StartsWithStartCode(std::span<const std::uint8_t> data);

// Whether the frame described by `header` follows `last`, `skipped` bytes
// after it: its frame id 1 to `skipped` / 32 + kIdStepMargin ahead (modulo
// 2^32), its time within kTimeBackSeconds before and kTimeAheadSeconds after.
bool Continues(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped);

// How a frame that does not continue the one before breaks with it.
enum class Break {
    None,
    IdRepeated,  // the same frame id again
    IdRestart,   // the ids start again lower down: a reboot
    IdJump,      // the ids leap forward past what the skipped bytes could hold
    TimeAhead,   // ids go on, the time leaps forward: an outage
    TimeBack,    // ids go on, the time steps back: the clock was set
};
Break BreakOf(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped);
// "id repeated", "ids restart", "id jump", "time ahead", "time back"
const char* BreakName(Break kind);

// Whether a frame by itself begins at the start of `bytes` (which run to the
// end of what is buffered; `atEnd`: the file ends there): a header by the
// rule, the whole frame in the file, and clear data that begins with a start
// code (an encrypted frame's data begins with ciphertext and is not looked
// at).
Verdict CheckFrame(std::span<const std::uint8_t> bytes, bool atEnd);

// Whether what follows a frame (`after`, to the end of what is buffered)
// confirms it: the end of the file, a frame by CheckFrame, a frame header
// by the rule whose frame the end of the file cuts short, or a stream
// header (IsStreamHeader) with a frame after it.
Verdict CheckFollower(std::span<const std::uint8_t> after, bool atEnd,
                      std::span<const std::uint8_t> streamHeader = {});

// Whether a frame found by the search begins at the start of `bytes`:
// CheckFrame, and then, when it continues `last` (`skipped` bytes after
// it), a clear frame needs nothing more and an encrypted one a frame header
// by the rule after it (or fewer than 32 bytes before the end of the file);
// when it does not (or nothing went before), CheckFollower must confirm it,
// and, past damage (`skipped` > 0), it is passed over when the frame header
// after it continues `last` (a stray frame in front of the one that does).
Verdict CheckCandidate(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skipped,
                       std::span<const std::uint8_t> streamHeader = {});

// Whether the 88 bytes at the start of `header88` are a stream header where
// the file's stream header is `fileHeader` (empty when the file lost its
// own): the same three values (word0, word2, word4), or a codec code in
// word2 (21, 22 or 23) and, when the file has one, the file's word0 (the
// same maker's recording of another codec or rate).
bool IsStreamHeader(std::span<const std::uint8_t> header88,
                    std::span<const std::uint8_t> fileHeader);

// Whether a stream header of a second recording begins at the start of
// `bytes`: IsStreamHeader, and a frame after it by CheckFrame (an encrypted
// one with a frame header by the rule after it, as for a frame that
// continues the last).
Verdict CheckJoinedStreamHeader(std::span<const std::uint8_t> bytes, bool atEnd,
                                std::span<const std::uint8_t> fileHeader);

// The first position in `bytes` where CheckCandidate finds a frame
// (verdict Frame); or where it cannot tell without more bytes (NeedMore:
// every position before it is no frame); or NotFrame with the position
// bytes.size() when no position is a frame and the file ends there.
// `skippedBefore` counts the damaged bytes before `bytes`. Given the file's
// `streamHeader` (and `lookForStreamHeaders`), a frame whose 88 bytes
// before it are a second recording's stream header (CheckJoinedStreamHeader)
// is found with that header before it (`joined` is set). Each position is
// looked at once: linear in the bytes searched.
struct SearchResult {
    Verdict verdict = Verdict::NotFrame;
    std::size_t position = 0;
    bool joined = false;
};
SearchResult FindFrame(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skippedBefore,
                       std::span<const std::uint8_t> streamHeader = {},
                       bool lookForStreamHeaders = false);

}  // namespace fstool::resync
