// What `info` tells of each frame, and of the stream as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reading/frame_header_check.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "video/frame_nals.h"

namespace fstool {

struct FrameSummary {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    FrameHeader header;
    std::uint32_t time = 0;  // from SA_GetStreamInfo: the time item, else the header
    Readability readability = Readability::Clear;
    // Items by kind in order of first appearance, with their notification
    // counts (outputs for the outputs item). Empty when unreadable.
    ItemCounts items;
    // NAL unit types and key frame; nullopt when the frame is unreadable.
    std::optional<FrameNals> nals;

    bool Readable() const {
        return readability == Readability::Clear || readability == Readability::Decrypted;
    }
};

struct StreamTotals {
    std::size_t frames = 0;
    std::size_t encrypted = 0;
    std::size_t decrypted = 0;   // encrypted and read through the key
    std::size_t unreadable = 0;  // encrypted, no key
    std::size_t wrongKey = 0;    // encrypted, the key did not fit
    std::size_t keyFrames = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t blocks = 0;
    std::vector<std::pair<ItemKind, int>> items;
    std::optional<std::size_t> firstIndex;  // of the frames counted
    std::size_t lastIndex = 0;

    void Add(const FrameSummary& frame);
};

// On the video's clock at `rate` (pictures a second, from its timing):
// the last frame's time less the first's plus one frame interval, each
// frame one interval after the one before. nullopt without a rate or
// frames.
std::optional<double> DurationSeconds(const StreamTotals& totals, std::optional<Ratio> rate);
// The frame data's bits a second over that duration, rounded down.
std::optional<std::uint64_t> BitRate(const StreamTotals& totals, std::optional<Ratio> rate);

// "1 frame", "2 frames"
std::string Plural(std::uint64_t n, const char* singular, const char* plural);

}  // namespace fstool
