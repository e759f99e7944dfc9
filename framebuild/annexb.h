// Reading Annex B byte streams: NAL units and access units of H.264 and
// H.265 streams, for tests and tools. Not part of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framebuild.h"

namespace framebuild {

// One NAL unit as it lies in the stream. Its extent runs from the first byte
// of its start code to the byte before the next start code, so trailing zero
// bytes belong to the NAL unit they follow and the units of a stream that
// begins with a start code tile it without gaps.
struct NalUnit {
    std::size_t offset = 0;         // first byte of the start code
    std::size_t size = 0;           // start code, header, payload, trailing zeros
    std::size_t startCodeSize = 0;  // 3 (00 00 01) or 4 (00 00 00 01)

    std::size_t HeaderOffset() const { return offset + startCodeSize; }
    std::size_t End() const { return offset + size; }
};

// Every NAL unit of the stream, in stream order. A 00 00 01 preceded by a
// zero byte is a four-byte start code; further zeros before it are trailing
// zeros of the unit before (or leading zeros of the stream). Bytes before the
// first start code belong to no unit. Emulation prevention guarantees that
// 00 00 01 never occurs inside a NAL unit, so no parsing is needed.
std::vector<NalUnit> SplitNalUnits(std::span<const std::uint8_t> stream);

// Appends to `ends` the position of the 01 byte of every 00 00 01 that ends
// in [from, to) of `bytes` (from >= 2: the two zeros lie before it), in
// order. Two of them are always at least 3 bytes apart.
void FindStartCodeEnds(const std::uint8_t* bytes, std::size_t from, std::size_t to,
                       std::vector<std::size_t>& ends);

// As SplitNalUnits, from start codes already found: `ends` holds, in order,
// the positions plus `shift` of the 01 bytes of all start codes of the
// stream (those that end at its position 2 or later).
std::vector<NalUnit> NalUnitsAt(std::span<const std::uint8_t> stream,
                                std::span<const std::size_t> ends, std::size_t shift);
// The same into `nals` (emptied first), whose room is kept.
void NalUnitsAt(std::span<const std::uint8_t> stream, std::span<const std::size_t> ends,
                std::size_t shift, std::vector<NalUnit>& nals);

// The nal_unit_type of a unit, or -1 when the unit holds no header byte.
int NalUnitType(Codec codec, std::span<const std::uint8_t> stream, const NalUnit& nal);

bool IsAccessUnitDelimiter(Codec codec, int nalUnitType);
bool IsSlice(Codec codec, int nalUnitType);
// A picture a decoder can start at: H.264 IDR (5); H.265 IRAP (16 to 23:
// BLA, IDR, CRA and the two reserved IRAP types).
bool IsRandomAccess(Codec codec, int nalUnitType);

// One access unit: consecutive NAL units of one picture.
struct AccessUnit {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::vector<NalUnit> nals;

    std::size_t End() const { return offset + size; }
};

// Groups the NAL units into access units. A new access unit begins at
//  - an access-unit delimiter, or
//  - once the current unit holds a slice: a parameter set, a prefix SEI or
//    another NAL type that may only precede a picture's first slice, or
//  - once the current unit holds a slice: a slice that starts a picture
//    (H.264 first_mb_in_slice 0, H.265 first_slice_segment_in_pic_flag 1).
// With delimiters present, as in every stream written by our tools, the
// first rule alone decides. The last rule relies on slices coming in
// order, without redundant pictures or several layers (single-layer
// streams of the usual profiles); this is not a full picture-boundary test.
std::vector<AccessUnit> SplitAccessUnits(Codec codec, std::span<const std::uint8_t> stream);

// The bytes of an access unit or NAL unit inside the stream.
std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream, const AccessUnit& unit);
std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream, const NalUnit& nal);

}  // namespace framebuild
