/*
 * Reads the leading fields of a picture parameter set and looks up stored sets by id. SpsOf
 * follows the PPS to its SPS at each lookup, not when a set is added, so the two may arrive in
 * either order and a replaced SPS takes effect at once.
 */
#include "video/known_parameter_sets.h"

#include "video/bit_reader.h"

namespace fstool {

using framebuild::Codec;

int PpsNalType(Codec codec) { return codec == Codec::H264 ? 8 : 34; }

PpsFacts ReadPps(Codec codec, std::span<const std::uint8_t> nal) {
    const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal);
    BitReader bits(rbsp);
    PpsFacts pps;
    if (codec == Codec::H264) {
        // The remainder drops nal_ref_idc: 0x68 % 32 is 8.
        if (bits.Bits(8) % 32 != 8) throw BitstreamError("not a picture parameter set");
        pps.ppsId = bits.UeAtMost(255, "pic_parameter_set_id");
        pps.spsId = bits.UeAtMost(31, "seq_parameter_set_id");
        bits.Skip(1);  // entropy_coding_mode_flag
        pps.bottomFieldPicOrder = bits.Flag();
        return pps;
    }
    // The shift leaves the type with the forbidden bit above it: 0x4401 >> 9 is 34.
    if (bits.Bits(16) >> 9 != 34) throw BitstreamError("not a picture parameter set");
    pps.ppsId = bits.UeAtMost(63, "pps_pic_parameter_set_id");
    // These limits lie below the array sizes, so the modulo in Add leaves the ids unchanged.
    pps.spsId = bits.UeAtMost(15, "pps_seq_parameter_set_id");
    pps.dependentSliceSegments = bits.Flag();
    pps.outputFlagPresent = bits.Flag();
    pps.extraSliceHeaderBits = bits.Bits(3);
    return pps;
}

const PpsFacts* KnownParameterSets::Pps(unsigned id) const {
    if (id >= pps_.size() || !pps_[id]) return nullptr;
    // Points into this object's own array, so it must not outlive the object.
    return &*pps_[id];
}

const StreamDetails* KnownParameterSets::SpsOf(unsigned ppsId) const {
    const PpsFacts* pps = Pps(ppsId);
    if (pps == nullptr || pps->spsId >= sps_.size() || !sps_[pps->spsId]) return nullptr;
    return &*sps_[pps->spsId];
}

}  // namespace fstool
