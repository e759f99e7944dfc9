/*
 * Reads usability information into a VuiFacts from a BitReader that already stands at its first
 * field. ReadH264Vui and ReadH265Vui both begin with ReadCommonStart, then follow their own
 * codec's field order and share ReadTiming. Nothing separates the fields, so even those that are
 * not kept must be consumed at their exact length, or all later ones would be read from the wrong
 * bits. Facts that are not sent keep their defaults.
 */
#include "video/vui_reader.h"

namespace fstool {

namespace {

// aspect_ratio_idc 1 to 16 (Table E-1 of both codecs); 255 is sent as two
// 16-bit numbers.
constexpr Ratio kAspectRatios[] = {{1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                   {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                   {160, 99}, {4, 3},   {3, 2},   {2, 1}};
constexpr unsigned kExtendedSar = 255;

// The fields both codecs share, up to and with the chroma sample location.
void ReadCommonStart(BitReader& bits, VuiFacts& vui) {
    if (bits.Flag()) {  // aspect_ratio_info_present_flag
        const unsigned idc = bits.Bits(8);
        if (idc == kExtendedSar) {
            const std::uint32_t width = bits.Bits(16);
            const std::uint32_t height = bits.Bits(16);
            // A 0 in either half leaves the ratio absent, the same as when none is sent.
            if (width != 0 && height != 0) vui.sampleAspectRatio = Ratio{width, height};
        } else if (idc >= 1 && idc <= 16) {
            // The table starts at idc 1, hence the shift: idc 14 takes entry 13, which is 4:3. Idc
            // 0 and the values from 17 to 254 set nothing.
            vui.sampleAspectRatio = kAspectRatios[idc - 1];
        }
    }
    if (bits.Flag()) bits.Skip(1);  // overscan_info_present_flag, overscan_appropriate_flag
    if (bits.Flag()) {              // video_signal_type_present_flag
        bits.Skip(3);               // video_format
        vui.fullRange = bits.Flag();
        if (bits.Flag()) {  // colour_description_present_flag
            vui.colourPrimaries = bits.Bits(8);
            vui.transfer = bits.Bits(8);
            vui.matrix = bits.Bits(8);
        }
    }
    if (bits.Flag()) {  // chroma_loc_info_present_flag
        bits.UeAtMost(5, "chroma_sample_loc_type_top_field");
        bits.UeAtMost(5, "chroma_sample_loc_type_bottom_field");
    }
}

void ReadTiming(BitReader& bits, VuiFacts& vui) {
    vui.numUnitsInTick = bits.Bits(32);
    vui.timeScale = bits.Bits(32);
    // In VuiFacts 0 units mean no timing information, so a 0 that was sent could not be told from
    // absence.
    if (vui.numUnitsInTick == 0 || vui.timeScale == 0) {
        throw BitstreamError("a timing of 0 units or a time scale of 0");
    }
}

// hrd_parameters() of H.264 (E.1.2): the lengths the picture timing SEI
// is read with.
void ReadH264Hrd(BitReader& bits, VuiFacts& vui) {
    // The count is sent less one, so there is at least one entry, and the limit of 31 holds the
    // loop to 32 rounds.
    const std::uint32_t cpbCount = bits.UeAtMost(31, "cpb_cnt_minus1") + 1;
    bits.Skip(8);  // bit_rate_scale, cpb_size_scale
    for (std::uint32_t i = 0; i < cpbCount; ++i) {
        bits.Ue();     // bit_rate_value_minus1
        bits.Ue();     // cpb_size_value_minus1
        bits.Skip(1);  // cbr_flag
    }
    bits.Skip(5);  // initial_cpb_removal_delay_length_minus1
    // Five bits plus one give lengths from 1 to 32: a sent 23 means 24 bits.
    vui.cpbRemovalDelayLength = bits.Bits(5) + 1;
    vui.dpbOutputDelayLength = bits.Bits(5) + 1;
    bits.Skip(5);  // time_offset_length
    vui.hrdDelays = true;
}

}  // namespace

VuiFacts ReadH264Vui(BitReader& bits) {
    VuiFacts vui;
    ReadCommonStart(bits, vui);
    if (bits.Flag()) {  // timing_info_present_flag
        ReadTiming(bits, vui);
        vui.fixedFrameRate = bits.Flag();
    }
    const bool nalHrd = bits.Flag();
    if (nalHrd) ReadH264Hrd(bits, vui);
    const bool vclHrd = bits.Flag();
    // When both HRDs are sent, the lengths of this one replace the first's; H.264 requires them to
    // be equal.
    if (vclHrd) ReadH264Hrd(bits, vui);
    // Sent once if either HRD is there; without this skip its bit would be taken for
    // pic_struct_present_flag.
    if (nalHrd || vclHrd) bits.Skip(1);  // low_delay_hrd_flag
    vui.picStructPresent = bits.Flag();
    return vui;
}

VuiFacts ReadH265Vui(BitReader& bits) {
    VuiFacts vui;
    ReadCommonStart(bits, vui);
    bits.Skip(1);  // neutral_chroma_indication_flag
    vui.fieldSeq = bits.Flag();
    vui.picStructPresent = bits.Flag();  // frame_field_info_present_flag
    if (bits.Flag()) {                   // default_display_window_flag
        // The four window offsets vary in length, so they have to be decoded to reach the timing
        // flag.
        for (int edge = 0; edge < 4; ++edge) bits.Ue();
    }
    if (bits.Flag()) ReadTiming(bits, vui);  // vui_timing_info_present_flag
    return vui;
}

}  // namespace fstool
