// The names a video prober gives the colour description's code points
// (colour_primaries, transfer_characteristics, matrix_coefficients, the
// range) and the aspect ratios, shared by the text and JSON output.
#pragma once

#include <optional>
#include <string>

#include "video/vui_reader.h"

namespace fstool {

// "bt709", "bt2020", "smpte2084"; "reserved" for a value no table holds.
// nullopt for 2 ("unspecified") and where the stream sends no colour
// description.
std::optional<std::string> PrimariesName(std::optional<unsigned> value);
std::optional<std::string> TransferName(std::optional<unsigned> value);
std::optional<std::string> MatrixName(std::optional<unsigned> value);
// "pc" (full range) or "tv" (limited); nullopt when not sent.
std::optional<std::string> RangeName(std::optional<bool> fullRange);

// "30000/1001", "4:3": reduced to lowest terms.
std::string RatioText(Ratio ratio, char separator);
// width x SAR : height, reduced: the display aspect ratio.
Ratio DisplayAspect(std::uint32_t width, std::uint32_t height, Ratio sample);
// The picture rate of the VUI timing: time_scale / (2 num_units_in_tick)
// for H.264 (its ticks count fields), time_scale / num_units_in_tick for
// H.265. nullopt without timing.
std::optional<Ratio> VuiFrameRate(bool h264, const VuiFacts& vui);

}  // namespace fstool
