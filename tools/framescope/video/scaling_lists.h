// Scaling lists in sequence parameter sets: read to their end, values
// checked against their ranges, nothing kept.
#pragma once

#include "video/bit_reader.h"

namespace fstool {

// H.264 scaling_list() of `size` (16 or 64) coefficients.
void SkipH264ScalingList(BitReader& bits, int size);
// H.264: the lists after seq_scaling_matrix_present_flag: 8, or 12 in 4:4:4,
// each behind its own present flag.
void SkipH264ScalingMatrix(BitReader& bits, unsigned chromaFormatIdc);
// H.265 scaling_list_data().
void SkipH265ScalingListData(BitReader& bits);

}  // namespace fstool
