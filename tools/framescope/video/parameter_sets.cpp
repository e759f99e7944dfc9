/*
 * Finds the parameter sets among the NAL units of an access unit, remembers the latest of each,
 * and writes a copy of a frame with those it lacks put in. ParameterSetOf decides for both Take
 * and CarriedInto what counts as a parameter set, so a unit whose id can't be read is neither
 * stored nor counted as carried. Take changes the stored sets; CarriedInto only reads them, so
 * what it adds depends on the Take calls before it.
 */
#include "video/parameter_sets.h"

#include <set>

#include "video/bit_reader.h"
#include "video/sps_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

bool IsParameterSet(Codec codec, int type) {
    return codec == Codec::H264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
}

// The id that opens the payload, after the NAL unit header.
std::uint32_t LeadingId(Codec codec, std::span<const std::uint8_t> nal) {
    // The NAL unit header is one byte in H.264 and two in H.265; the id starts right behind it.
    const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(codec == Codec::H264 ? 1 : 2));
    BitReader bits(rbsp);
    // vps_video_parameter_set_id is u(4); pic_parameter_set_id ue(v).
    return codec == Codec::H265 && (nal[0] >> 1 & 0x3F) == 32 ? bits.Bits(4) : bits.Ue();
}

}  // namespace

std::optional<ParameterSetId> ParameterSetOf(Codec codec, std::span<const std::uint8_t> data,
                                             const framebuild::NalUnit& nal) {
    const int type = framebuild::NalUnitType(codec, data, nal);
    if (!IsParameterSet(codec, type)) return std::nullopt;
    const std::span<const std::uint8_t> unit =
        framebuild::BytesOf(data, nal).subspan(nal.startCodeSize);
    try {
        // An SPS id sits behind the profile and level fields, so the whole SPS is parsed to get
        // it. A BitstreamError in a later field therefore drops the set too.
        const std::uint32_t id =
            type == SpsNalType(codec) ? ReadSps(codec, unit).id : LeadingId(codec, unit);
        return ParameterSetId{type, id};
    } catch (const BitstreamError&) {
        return std::nullopt;
    }
}

void ParameterSets::Take(std::span<const std::uint8_t> data,
                         const std::vector<framebuild::NalUnit>& nals) {
    for (const framebuild::NalUnit& nal : nals) {
        const std::optional<ParameterSetId> id = ParameterSetOf(codec_, data, nal);
        if (!id) continue;
        const std::span<const std::uint8_t> unit =
            framebuild::BytesOf(data, nal).subspan(nal.startCodeSize);
        // Replaces an earlier set with the same type and id. The bytes are copied, so they stay
        // valid after `data` is gone.
        sets_[*id].assign(unit.begin(), unit.end());
    }
}

framebuild::Bytes ParameterSets::CarriedInto(std::span<const std::uint8_t> data,
                                             const std::vector<framebuild::NalUnit>& nals,
                                             std::size_t& added) const {
    // A decoder reads a PPS against its SPS, and an H.265 SPS against its
    // VPS: the missing VPS and SPS go first (after the delimiter), the
    // missing PPS after the frame's own parameter sets.
    std::set<ParameterSetId> carried;
    std::size_t early = nals.empty() ? 0 : nals.front().offset;
    std::size_t late = early;
    bool leading = true;
    for (const framebuild::NalUnit& nal : nals) {
        if (leading &&
            framebuild::IsAccessUnitDelimiter(codec_, framebuild::NalUnitType(codec_, data, nal))) {
            // Only delimiters ahead of every other unit move the insertion points.
            early = late = nal.End();
            continue;
        }
        leading = false;
        if (const std::optional<ParameterSetId> id = ParameterSetOf(codec_, data, nal)) {
            carried.insert(*id);
            late = nal.End();
        }
    }
    const int ppsType = codec_ == Codec::H264 ? 8 : 34;
    framebuild::Bytes out;
    out.reserve(data.size() + 256);
    added = 0;
    const auto append = [&](std::size_t from, std::size_t to) {
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                   data.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const auto missing = [&](bool pps) {
        for (const auto& [id, unit] : sets_) {
            // Holds for a PPS on the `missing(true)` pass and for the other types on the
            // `missing(false)` pass.
            if ((id.type == ppsType) != pps || carried.contains(id)) continue;
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), unit.begin(), unit.end());
            ++added;
        }
    };
    append(0, early);
    missing(false);
    // Empty when the frame has no parameter sets of its own, since `late` then equals `early`. The
    // three appends together copy each byte of `data` once, in order.
    append(early, late);
    missing(true);
    append(late, data.size());
    return out;
}

}  // namespace fstool
