// The parameter sets a stream has sent so far, by id: what a slice header
// and the SEI messages of a picture are read with. A later set of the same
// id replaces the earlier one, as it does for a decoder.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "framebuild.h"
#include "video/sps_reader.h"

namespace fstool {

// The fields of a picture parameter set that a slice header's first fields
// depend on.
struct PpsFacts {
    unsigned ppsId = 0;
    unsigned spsId = 0;
    // H.264 bottom_field_pic_order_in_frame_present_flag
    bool bottomFieldPicOrder = false;
    // H.265
    bool dependentSliceSegments = false;
    bool outputFlagPresent = false;
    unsigned extraSliceHeaderBits = 0;
};

// `nal` as ReadSps takes it. Throws BitstreamError.
PpsFacts ReadPps(framebuild::Codec codec, std::span<const std::uint8_t> nal);
int PpsNalType(framebuild::Codec codec);

class KnownParameterSets {
  public:
    void Add(const StreamDetails& sps) { sps_[sps.id % sps_.size()] = sps; }
    void Add(const PpsFacts& pps) { pps_[pps.ppsId % pps_.size()] = pps; }
    const PpsFacts* Pps(unsigned id) const;
    // The SPS a PPS refers to; null when either has not been sent.
    const StreamDetails* SpsOf(unsigned ppsId) const;

  private:
    std::array<std::optional<StreamDetails>, 32> sps_;  // ids up to 31 (H.265: 15)
    std::array<std::optional<PpsFacts>, 256> pps_;      // ids up to 255 (H.265: 63)
};

}  // namespace fstool
