/*
 * Moves the reader past scaling lists of H.264 and H.265, whose length depends on their own
 * values, so that the SPS fields behind them are read from the right bit.
 */
#include "video/scaling_lists.h"

#include <cstdint>

namespace fstool {

namespace {

std::int64_t SeWithin(BitReader& bits, std::int64_t low, std::int64_t high, const char* name) {
    const std::int64_t value = bits.Se();
    if (value < low || value > high) throw BitstreamError(std::string(name) + " out of range");
    return value;
}

}  // namespace

void SkipH264ScalingList(BitReader& bits, int size) {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < size; ++j) {
        // Once `next` is 0 the rest of the list has no bits in the stream. A first delta of -8
        // gives (8 - 8 + 256) % 256 = 0, so one value is read for the whole list.
        if (next != 0) {
            const std::int64_t delta = SeWithin(bits, -128, 127, "delta_scale");
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

void SkipH264ScalingMatrix(BitReader& bits, unsigned chromaFormatIdc) {
    const int lists = chromaFormatIdc != 3 ? 8 : 12;
    for (int i = 0; i < lists; ++i) {
        if (bits.Flag()) SkipH264ScalingList(bits, i < 6 ? 16 : 64);
    }
}

void SkipH265ScalingListData(BitReader& bits) {
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
        const unsigned step = sizeId == 3 ? 3 : 1;
        for (unsigned matrixId = 0; matrixId < 6; matrixId += step) {
            if (!bits.Flag()) {  // scaling_list_pred_mode_flag
                // For the largest size `matrixId` is 0 or 3, so 3 / 3 allows a delta of at most 1.
                bits.UeAtMost(matrixId / step, "scaling_list_pred_matrix_id_delta");
                continue;
            }
            const unsigned coefficients = sizeId == 0 ? 16 : 64;
            if (sizeId > 1) SeWithin(bits, -7, 247, "scaling_list_dc_coef_minus8");
            for (unsigned i = 0; i < coefficients; ++i) {
                SeWithin(bits, -128, 127, "scaling_list_delta_coef");
            }
        }
    }
}

}  // namespace fstool
