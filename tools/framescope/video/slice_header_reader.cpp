#include "video/slice_header_reader.h"

#include <algorithm>
#include <array>

#include "video/bit_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

constexpr int kH264IdrSlice = 5;

// slice_type: 0 P, 1 B, 2 I, 3 SP, 4 SI; plus 5 for "every slice of the
// picture has this type". SP is predicted, SI intra.
SliceType H264SliceType(std::uint32_t value) {
    switch (value % 5) {
        case 0:
        case 3:
            return SliceType::P;
        case 1:
            return SliceType::B;
        default:
            return SliceType::I;
    }
}

SliceFacts ReadH264(int nalType, BitReader& bits, const KnownParameterSets& sets) {
    SliceFacts slice;
    slice.firstInPicture = bits.Ue() == 0;  // first_mb_in_slice
    slice.type = H264SliceType(bits.UeAtMost(9, "slice_type"));
    const std::uint32_t ppsId = bits.UeAtMost(255, "pic_parameter_set_id");
    const PpsFacts* pps = sets.Pps(ppsId);
    const StreamDetails* sps = sets.SpsOf(ppsId);
    if (pps == nullptr || sps == nullptr) return slice;
    slice.sps = sps;
    if (sps->separatePlanes) bits.Skip(2);  // colour_plane_id
    bits.Skip(sps->log2MaxFrameNum);        // frame_num
    if (!sps->frameMbsOnly) {
        slice.fieldPicture = bits.Flag();
        if (slice.fieldPicture) slice.bottomField = bits.Flag();
    }
    if (nalType == kH264IdrSlice) bits.Ue();  // idr_pic_id
    const bool frameOffsets = pps->bottomFieldPicOrder && !slice.fieldPicture;
    if (sps->pocType == 0) {
        bits.Skip(sps->log2MaxPocLsb);                       // pic_order_cnt_lsb
        if (frameOffsets) slice.bottomMinusTop = bits.Se();  // delta_pic_order_cnt_bottom
    } else if (sps->pocType == 1 && !slice.fieldPicture) {
        slice.bottomMinusTop = sps->pocTopToBottom;
        if (!sps->deltaPocAlwaysZero) {
            bits.Se();  // delta_pic_order_cnt[0]
            if (frameOffsets) slice.bottomMinusTop += bits.Se();
        }
    }
    return slice;
}

// Ceil(Log2(n)) for n >= 1.
unsigned CeilLog2(std::uint64_t n) {
    unsigned bits = 0;
    while ((std::uint64_t{1} << bits) < n) ++bits;
    return bits;
}

SliceFacts ReadH265(int nalType, BitReader& bits, const KnownParameterSets& sets) {
    SliceFacts slice;
    slice.firstInPicture = bits.Flag();                // first_slice_segment_in_pic_flag
    if (nalType >= 16 && nalType <= 23) bits.Skip(1);  // no_output_of_prior_pics_flag
    const std::uint32_t ppsId = bits.UeAtMost(63, "slice_pic_parameter_set_id");
    const PpsFacts* pps = sets.Pps(ppsId);
    const StreamDetails* sps = sets.SpsOf(ppsId);
    if (pps == nullptr || sps == nullptr) return slice;
    slice.sps = sps;
    if (!slice.firstInPicture) {
        if (pps->dependentSliceSegments && bits.Flag())
            return slice;  // dependent_slice_segment_flag
        const std::uint64_t ctb = std::uint64_t{1} << sps->log2CtbSize;
        const std::uint64_t ctbs =
            ((sps->codedWidth + ctb - 1) / ctb) * ((sps->codedHeight + ctb - 1) / ctb);
        bits.Skip(CeilLog2(ctbs));  // slice_segment_address
    }
    bits.Skip(pps->extraSliceHeaderBits);  // slice_reserved_flag
    // slice_type: 0 B, 1 P, 2 I.
    static constexpr SliceType kTypes[] = {SliceType::B, SliceType::P, SliceType::I};
    slice.type = kTypes[bits.UeAtMost(2, "slice_type")];
    return slice;
}

// Of the fields read from the first `nal.size()` bytes alone: BitstreamError
// where they run past them.
SliceFacts ReadFromPrefix(Codec codec, int nalType, std::span<const std::uint8_t> nal,
                          const KnownParameterSets& sets) {
    std::array<std::uint8_t, 64> rbsp;  // on the stack: this is done for every slice
    const std::size_t size = UnescapeInto(nal.first(std::min(nal.size(), rbsp.size())), rbsp);
    BitReader bits(std::span<const std::uint8_t>(rbsp).first(size));
    bits.Skip(codec == Codec::H264 ? 8 : 16);  // the NAL unit header
    return codec == Codec::H264 ? ReadH264(nalType, bits, sets) : ReadH265(nalType, bits, sets);
}

}  // namespace

SliceFacts ReadSliceHeader(Codec codec, int nalType, std::span<const std::uint8_t> nal,
                           const KnownParameterSets& sets) {
    // The slice header is near the front: a few dozen bytes hold every
    // field read here, so only those are unescaped. Most fit in the first
    // 32; the reads only depend on the bits read, so a header that reads
    // whole from those reads the same from 64, and one that does not is
    // read again from 64.
    constexpr std::size_t kMostHeaders = 32;
    if (nal.size() > kMostHeaders) {
        try {
            return ReadFromPrefix(codec, nalType, nal.first(kMostHeaders), sets);
        } catch (const BitstreamError&) {
            // longer than most, or damaged: read from 64 bytes below
        }
    }
    return ReadFromPrefix(codec, nalType, nal, sets);
}

}  // namespace fstool
