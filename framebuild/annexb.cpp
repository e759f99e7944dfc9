/*
 * Cuts an Annex B stream into NAL units and groups those into access units, working on positions
 * and never copying stream bytes. A scan collects where start codes end, NalUnitsAt turns those
 * positions into adjoining extents, and SplitAccessUnits walks the extents once, reading the type
 * and at most one payload bit of each. The results hold offsets only, so they mean something only
 * together with the stream they came from.
 */
#include "annexb.h"

#include <cstring>

namespace framebuild {

namespace {

constexpr int kH264Aud = 9;
constexpr int kH265Aud = 35;

// NAL types that, after a picture's slices, can only belong to the next
// access unit.
bool OpensAccessUnit(Codec codec, int type) {
    // Types that may follow a slice within the same picture are left out, such as end of sequence
    // (10) here and the H.265 suffix SEI (40) below. Listing them would split a picture from its
    // own tail.
    if (codec == Codec::H264) return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
           (type >= 48 && type <= 55);
}

// The first payload bit after the NAL header: first_mb_in_slice is ue(v), so
// a set bit codes 0; first_slice_segment_in_pic_flag is the first bit itself.
bool StartsPicture(Codec codec, std::span<const std::uint8_t> stream, const NalUnit& nal) {
    const std::size_t headerSize = codec == Codec::H264 ? 1 : 2;
    const std::size_t at = nal.HeaderOffset() + headerSize;
    // A slice cut off right after its header has no such bit and counts as a continuation. A first
    // payload byte of 0x88 has the top bit set and starts a picture, while 0x40 does not.
    return at < nal.End() && (stream[at] & 0x80) != 0;
}

}  // namespace

void FindStartCodeEnds(const std::uint8_t* bytes, std::size_t from, std::size_t to,
                       std::vector<std::size_t>& ends) {
    // Look for the 01 with memchr (rare in coded data, so the search runs at
    // memory speed) and then at the two bytes before it. After a start code
    // the next one can end 3 bytes later at the earliest.
    while (from < to) {
        const void* hit = std::memchr(bytes + from, 1, to - from);
        if (hit == nullptr) break;
        const auto one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        // Looking back two bytes is why the caller must pass a start of at least 2.
        if (bytes[one - 1] != 0 || bytes[one - 2] != 0) {
            from = one + 1;
            continue;
        }
        ends.push_back(one);
        // In 00 00 01 00 00 01 the first end is at 2 and the search resumes at 5, exactly on the
        // next 01.
        from = one + 3;
    }
}

std::vector<NalUnit> NalUnitsAt(std::span<const std::uint8_t> stream,
                                std::span<const std::size_t> ends, std::size_t shift) {
    std::vector<NalUnit> nals;
    NalUnitsAt(stream, ends, shift, nals);
    return nals;
}

void NalUnitsAt(std::span<const std::uint8_t> stream, std::span<const std::size_t> ends,
                std::size_t shift, std::vector<NalUnit>& nals) {
    nals.clear();
    nals.reserve(ends.size());
    for (const std::size_t end : ends) {
        // Undoes the shift and steps back to the first of the two zeros. For 00 00 00 01 65 with
        // shift 0, end is 3 and start is 1; the zero at 0 makes the code four bytes long, so the
        // offset becomes 0.
        const std::size_t start = end - shift - 2;
        NalUnit nal;
        nal.startCodeSize = (start > 0 && stream[start - 1] == 0) ? 4 : 3;
        nal.offset = start + 3 - nal.startCodeSize;
        // A unit's size is known only once the next one begins, so it is filled in here, and after
        // the loop for the last unit.
        if (!nals.empty()) nals.back().size = nal.offset - nals.back().offset;
        nals.push_back(nal);
    }
    if (!nals.empty()) nals.back().size = stream.size() - nals.back().offset;
}

std::vector<NalUnit> SplitNalUnits(std::span<const std::uint8_t> stream) {
    std::vector<std::size_t> ends;
    FindStartCodeEnds(stream.data(), 2, stream.size(), ends);
    return NalUnitsAt(stream, ends, 0);
}

int NalUnitType(Codec codec, std::span<const std::uint8_t> stream, const NalUnit& nal) {
    // Two adjacent start codes, as in 00 00 01 00 00 01, leave a unit with no header. Its -1
    // matches none of the type tests, so it joins the current access unit.
    if (nal.HeaderOffset() >= nal.End()) return -1;
    const std::uint8_t header = stream[nal.HeaderOffset()];
    return codec == Codec::H264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
}

bool IsAccessUnitDelimiter(Codec codec, int nalUnitType) {
    return nalUnitType == (codec == Codec::H264 ? kH264Aud : kH265Aud);
}

bool IsSlice(Codec codec, int nalUnitType) {
    if (codec == Codec::H264) return nalUnitType >= 1 && nalUnitType <= 5;
    return nalUnitType >= 0 && nalUnitType <= 31;
}

bool IsRandomAccess(Codec codec, int nalUnitType) {
    if (codec == Codec::H264) return nalUnitType == 5;
    return nalUnitType >= 16 && nalUnitType <= 23;
}

std::vector<AccessUnit> SplitAccessUnits(Codec codec, std::span<const std::uint8_t> stream) {
    std::vector<AccessUnit> units;
    bool currentHasSlice = false;
    for (const NalUnit& nal : SplitNalUnits(stream)) {
        const int type = NalUnitType(codec, stream, nal);
        const bool slice = IsSlice(codec, type);
        // The first NAL unit opens an access unit whatever its type. Later parameter sets split
        // only after a slice: SPS, PPS, IDR, SPS gives one unit of three and a second starting at
        // the last SPS.
        const bool boundary = units.empty() || IsAccessUnitDelimiter(codec, type) ||
                              (currentHasSlice && (OpensAccessUnit(codec, type) ||
                                                   (slice && StartsPicture(codec, stream, nal))));
        if (boundary) {
            units.push_back(AccessUnit{nal.offset, 0, {}});
            currentHasSlice = false;
        }
        // Taken after the push, which may move the elements and would leave an earlier reference
        // dangling.
        AccessUnit& unit = units.back();
        unit.nals.push_back(nal);
        unit.size = nal.End() - unit.offset;
        currentHasSlice = currentHasSlice || slice;
    }
    return units;
}

std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream,
                                      const AccessUnit& unit) {
    // Returns a view, valid only while the stream's storage lives; the unit must come from this
    // same stream.
    return stream.subspan(unit.offset, unit.size);
}

std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream, const NalUnit& nal) {
    return stream.subspan(nal.offset, nal.size);
}

}  // namespace framebuild
