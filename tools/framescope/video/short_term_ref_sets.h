// H.265 st_ref_pic_set() in a sequence parameter set: read to its end, the
// sets kept only as far as a later set predicted from them needs.
#pragma once

#include "video/bit_reader.h"

namespace fstool {

// The num_short_term_ref_pic_sets sets that follow it in the SPS.
void SkipShortTermRefPicSets(BitReader& bits, unsigned count);

}  // namespace fstool
