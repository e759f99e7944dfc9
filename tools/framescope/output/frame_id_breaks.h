// Where the frame ids of a listing do not count up by one: a repeated id
// (the same as the frame before) or a jump (any other step; a camera that
// rebooted starts again at 0). Told by `info`, never a failure: recordings
// from the field have them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/json_output.h"

namespace fstool {

struct FrameIdBreak {
    std::size_t frame = 0;  // the index of the frame whose id breaks the count
    std::uint32_t id = 0;
    std::uint32_t previous = 0;  // the id of the frame listed before it
    bool repeated = false;
};

class FrameIdBreaks {
  public:
    // Breaks named one by one; the counts say how many there were.
    static constexpr std::size_t kNamed = 10;

    // The frames of the listing, in order.
    void Add(std::size_t frame, std::uint32_t id);

    std::size_t Repeated() const { return repeated_; }
    std::size_t Jumps() const { return jumps_; }
    // "frame ids: 1 repeated, 2 jumps: frame 5 repeats id 1004, frame 9 jumps from id 1008 to
    // 0"; empty when the ids count up by one throughout.
    std::string Text() const;
    // {"repeated": n, "jumps": n, "first": [{"frame", "frame_id", "previous", "kind"}...]}
    Json ToJson() const;

  private:
    std::optional<std::uint32_t> last_;
    std::size_t repeated_ = 0;
    std::size_t jumps_ = 0;
    std::vector<FrameIdBreak> named_;
};

}  // namespace fstool
