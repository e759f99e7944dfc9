// The video usability information at the end of a sequence parameter set:
// sample aspect ratio, colour description, timing, and what the picture
// timing SEI of the stream carries (H.264 HRD delay lengths, whether a
// pic_struct is sent).
#pragma once

#include <cstdint>
#include <optional>

#include "video/bit_reader.h"

namespace fstool {

struct Ratio {
    std::uint32_t num = 0;
    std::uint32_t den = 0;
    bool operator==(const Ratio&) const = default;
};

struct VuiFacts {
    std::optional<Ratio> sampleAspectRatio;  // absent or aspect_ratio_idc 0: not said
    std::optional<bool> fullRange;           // video_full_range_flag, when sent
    // colour_primaries, transfer_characteristics, matrix_coefficients as
    // sent; absent without a colour description.
    std::optional<unsigned> colourPrimaries;
    std::optional<unsigned> transfer;
    std::optional<unsigned> matrix;
    std::uint32_t numUnitsInTick = 0;  // 0: no timing information
    std::uint32_t timeScale = 0;
    bool fixedFrameRate = false;  // H.264 fixed_frame_rate_flag
    // H.264: the picture timing SEI holds cpb_removal_delay and
    // dpb_output_delay of these lengths (in bits) when hrdDelays is set,
    // then pic_struct when picStructPresent is set.
    bool hrdDelays = false;
    unsigned cpbRemovalDelayLength = 0;
    unsigned dpbOutputDelayLength = 0;
    bool picStructPresent = false;  // H.265: frame_field_info_present_flag
    bool fieldSeq = false;          // H.265 field_seq_flag: every picture is a field

    bool operator==(const VuiFacts&) const = default;
};

// From vui_parameters() on; reads no further than the H.264 pic_struct_present_flag
// or the H.265 timing information (the HRD and bitstream restrictions that
// follow are not needed). Throws BitstreamError.
VuiFacts ReadH264Vui(BitReader& bits);
VuiFacts ReadH265Vui(BitReader& bits);

}  // namespace fstool
