// What `info` tells of each frame, and of the stream as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame_header.h"
#include "library_calls.h"

namespace fstool {

struct FrameSummary {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    FrameHeader header;
    std::uint32_t time = 0;  // from SA_GetStreamInfo: the time item, else the header
    // Items by kind in order of first appearance, with their notification
    // counts (outputs for the outputs item).
    std::vector<std::pair<ItemKind, int>> items;
};

FrameSummary Summarise(std::size_t index, std::uint64_t offset, const FrameHeader& header,
                       const tStreamInfo& info, const std::vector<UserDataItem>& items);

struct StreamTotals {
    std::size_t frames = 0;
    std::size_t encrypted = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t blocks = 0;
    std::vector<std::pair<ItemKind, int>> items;

    void Add(const FrameSummary& frame);
};

}  // namespace fstool
