#include "annexb.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framebuild {

namespace {

constexpr int kH264Aud = 9;
constexpr int kH265Aud = 35;

// NAL types that, after a picture's slices, can only belong to the next
// access unit.
bool OpensAccessUnit(Codec codec, int type) {
    if (codec == Codec::H264) return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
           (type >= 48 && type <= 55);
}

// The first payload bit after the NAL header: first_mb_in_slice is ue(v), so
// a set bit codes 0; first_slice_segment_in_pic_flag is the first bit itself.
bool StartsPicture(Codec codec, std::span<const std::uint8_t> stream, const NalUnit& nal) {
    const std::size_t headerSize = codec == Codec::H264 ? 1 : 2;
    const std::size_t at = nal.HeaderOffset() + headerSize;
    return at < nal.End() && (stream[at] & 0x80) != 0;
}

}  // namespace

void FindStartCodeEndsBytewise(const std::uint8_t* bytes, std::size_t from, std::size_t to,
                               std::vector<std::size_t>& ends) {
    // Look for the 01 with memchr and then at the two bytes before it. After
    // a start code the next one can end 3 bytes later at the earliest.
    while (from < to) {
        const void* hit = std::memchr(bytes + from, 1, to - from);
        if (hit == nullptr) break;
        const auto one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        if (bytes[one - 1] != 0 || bytes[one - 2] != 0) {
            from = one + 1;
            continue;
        }
        ends.push_back(one);
        from = one + 3;
    }
}

void FindStartCodeEnds(const std::uint8_t* bytes, std::size_t from, std::size_t to,
                       std::vector<std::size_t>& ends) {
    if (from >= to) return;
#if defined(__SSE2__)
    // A 01 byte comes once in 256 bytes of coded data: memchr would stop at
    // each. The zero bytes of 16 at a time are found instead, and a 01 is
    // looked at only after two of them, which are as rare as start codes
    // (and the 00 00 03 of emulation prevention). Two hits are never closer
    // than 3 bytes (the 01 of one is no zero of the next), so the byte
    // loop's skip is implied. Each block reads bytes [at, at + 16), below
    // `to`; `zeros` carries the bits of the two bytes before it.
    const __m128i zero = _mm_setzero_si128();
    std::size_t at = from;
    auto zeros =
        static_cast<std::uint32_t>((bytes[at - 2] == 0 ? 1u : 0u) | (bytes[at - 1] == 0 ? 2u : 0u));
    for (;;) {
        // Most runs of 64 coded bytes hold no zero: one test skips them,
        // when no zero came just before. Each reads [at, at + 64), below `to`.
        while (zeros == 0 && to - at >= 64) {
            const auto* p = reinterpret_cast<const __m128i*>(bytes + at);
            const __m128i low = _mm_min_epu8(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
            const __m128i high = _mm_min_epu8(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, high), zero)) != 0) break;
            at += 64;
        }
        if (to - at < 16) break;
        // Sixteen blocks of 16 after a zero, then the quick test again.
        const std::size_t end = at + std::min<std::size_t>((to - at) / 16, 16) * 16;
        for (; at < end; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            // Bit i + 2: byte at + i is zero; bits 0 and 1: the two before.
            zeros |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)))
                     << 2;
            // Bit i: bytes at + i - 2 and at + i - 1 are zero.
            std::uint32_t pairs = zeros & (zeros >> 1) & 0xFFFFu;
            while (pairs != 0) {
                const std::size_t one = at + static_cast<std::size_t>(__builtin_ctz(pairs));
                if (bytes[one] == 1) ends.push_back(one);
                pairs &= pairs - 1;
            }
            zeros >>= 16;
        }
    }
    from = at;
#endif
    FindStartCodeEndsBytewise(bytes, from, to, ends);
}

std::vector<NalUnit> NalUnitsAt(std::span<const std::uint8_t> stream,
                                std::span<const std::size_t> ends, std::size_t shift) {
    std::vector<NalUnit> nals;
    nals.reserve(ends.size());
    for (const std::size_t end : ends) {
        const std::size_t start = end - shift - 2;
        NalUnit nal;
        nal.startCodeSize = (start > 0 && stream[start - 1] == 0) ? 4 : 3;
        nal.offset = start + 3 - nal.startCodeSize;
        if (!nals.empty()) nals.back().size = nal.offset - nals.back().offset;
        nals.push_back(nal);
    }
    if (!nals.empty()) nals.back().size = stream.size() - nals.back().offset;
    return nals;
}

std::vector<NalUnit> SplitNalUnits(std::span<const std::uint8_t> stream) {
    std::vector<std::size_t> ends;
    FindStartCodeEnds(stream.data(), 2, stream.size(), ends);
    return NalUnitsAt(stream, ends, 0);
}

int NalUnitType(Codec codec, std::span<const std::uint8_t> stream, const NalUnit& nal) {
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
        const bool boundary = units.empty() || IsAccessUnitDelimiter(codec, type) ||
                              (currentHasSlice && (OpensAccessUnit(codec, type) ||
                                                   (slice && StartsPicture(codec, stream, nal))));
        if (boundary) {
            units.push_back(AccessUnit{nal.offset, 0, {}});
            currentHasSlice = false;
        }
        AccessUnit& unit = units.back();
        unit.nals.push_back(nal);
        unit.size = nal.End() - unit.offset;
        currentHasSlice = currentHasSlice || slice;
    }
    return units;
}

std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream,
                                      const AccessUnit& unit) {
    return stream.subspan(unit.offset, unit.size);
}

std::span<const std::uint8_t> BytesOf(std::span<const std::uint8_t> stream, const NalUnit& nal) {
    return stream.subspan(nal.offset, nal.size);
}

}  // namespace framebuild
