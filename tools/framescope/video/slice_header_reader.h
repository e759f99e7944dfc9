// The first fields of a slice header: the slice type, and for H.264 the
// field a slice belongs to and the bottom field's picture order count
// offset. Read no further than these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framebuild.h"
#include "video/known_parameter_sets.h"

namespace fstool {

enum class SliceType { P, B, I };

struct SliceFacts {
    // nullopt where the parameter sets it is read with were not sent, or
    // for an H.265 dependent slice segment (it has its slice's type).
    std::optional<SliceType> type;
    const StreamDetails* sps = nullptr;  // the active SPS, when known
    bool firstInPicture = false;         // first_mb_in_slice 0 / first_slice_segment_in_pic_flag
    // H.264, with the SPS and PPS known:
    bool fieldPicture = false;  // field_pic_flag
    bool bottomField = false;   // bottom_field_flag
    // A frame's bottom field order count less its top one's (0 for fields).
    std::int64_t bottomMinusTop = 0;
};

// `nal` as ReadSps takes it, a slice NAL unit of type `nalType`. Throws
// BitstreamError.
SliceFacts ReadSliceHeader(framebuild::Codec codec, int nalType, std::span<const std::uint8_t> nal,
                           const KnownParameterSets& sets);

}  // namespace fstool
