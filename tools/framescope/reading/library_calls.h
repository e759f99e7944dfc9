// The tool's only road into the library: the four exported functions of
// framescope.h, wrapped for C++ callers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framescope.h"
#include "output/item_table.h"

namespace fstool {

// The stream header's three values with a frame's type and time. Without a
// frame, the header's values are read with an empty frame (no data, no
// blocks) so that a stream of no frames still shows them.
tStreamInfo StreamInfoOf(std::span<const std::uint8_t> streamHeader,
                         std::span<const std::uint8_t> frame);
tStreamInfo StreamHeaderValues(std::span<const std::uint8_t> streamHeader);

// One notification of the user-data query: one item, or one output of an
// outputs item (numbered among the frame's outputs).
struct UserDataItem {
    ItemKind kind = ItemKind::Time;
    std::vector<std::uint8_t> data;
    int outputIndex = -1;
};

// Every item of the query type (a GET_USERDATA_INFO_* value) that the
// library decodes from the frame, in container order, as notified: with no
// result record, so each item comes whole, never cut to a stored limit.
std::vector<UserDataItem> FrameUserData(std::span<const std::uint8_t> frame, int videoType,
                                        int queryType);

// FrameUserData's notifications of every type, counted by kind into
// `counts` (emptied first), without keeping their data.
void CountUserData(std::span<const std::uint8_t> frame, int videoType, ItemCounts& counts);

// SA_DecryptOneFrame's result code, frame decrypted in place on 0.
std::int32_t DecryptFrame(std::span<std::uint8_t> frame, std::span<const std::uint8_t> key);

}  // namespace fstool
