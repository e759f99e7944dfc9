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
        sets_[*id].assign(unit.begin(), unit.end());
    }
}

framebuild::Bytes ParameterSets::CarriedInto(std::span<const std::uint8_t> data,
                                             const std::vector<framebuild::NalUnit>& nals,
                                             std::size_t& added) const {
    std::set<ParameterSetId> carried;
    std::size_t insertAt = nals.empty() ? 0 : nals.front().offset;
    bool beforeFirst = true;
    for (const framebuild::NalUnit& nal : nals) {
        if (beforeFirst &&
            framebuild::IsAccessUnitDelimiter(codec_, framebuild::NalUnitType(codec_, data, nal))) {
            insertAt = nal.End();
            continue;
        }
        beforeFirst = false;
        if (const std::optional<ParameterSetId> id = ParameterSetOf(codec_, data, nal)) {
            carried.insert(*id);
        }
    }
    framebuild::Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(insertAt));
    added = 0;
    for (const auto& [id, unit] : sets_) {
        if (carried.contains(id)) continue;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
        ++added;
    }
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(insertAt), data.end());
    return out;
}

}  // namespace fstool
