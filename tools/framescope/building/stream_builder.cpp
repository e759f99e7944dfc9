/*
 * Turns an encoder's access unit into a stream frame that carries its time and extra items in a
 * user data SEI. The unit is copied in runs between NAL units, which drops user data it already
 * had and puts the new SEI before the first slice. The NAL list must be the split of that same
 * unit, since its offsets index the unit's bytes. The frame type is also read from the unit, not
 * from the rebuilt data.
 */
#include "building/stream_builder.h"

#include <stdexcept>

#include "framescope.h"
#include "video/frame_nals.h"

namespace fstool {

framebuild::Bytes ToolStreamHeader(framebuild::Codec codec, std::uint16_t framesPerSecond) {
    return framebuild::MakeStreamHeader(1, static_cast<std::uint16_t>(VideoTypeOf(codec)),
                                        framesPerSecond);
}

int VideoTypeOf(framebuild::Codec codec) {
    return codec == framebuild::Codec::H264 ? SA_VIDEO_H264 : SA_VIDEO_H265;
}

std::uint8_t FrameTypeOf(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                         const std::vector<framebuild::NalUnit>& nals, KnownParameterSets* sets) {
    return NalsOf(codec, unit, nals, sets).keyFrame ? 1 : 2;
}

// Looks only at the first payload type, which follows the NAL header of one byte in H.264 and two
// in H.265. A NAL unit that ends with its header is no match, and the bounds check comes before
// the read.
bool IsUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                   const framebuild::NalUnit& nal) {
    const bool h264 = codec == framebuild::Codec::H264;
    const int seiType = h264 ? 6 : 39;
    const std::size_t payloadType = nal.HeaderOffset() + (h264 ? 1 : 2);
    return framebuild::NalUnitType(codec, unit, nal) == seiType && payloadType < nal.End() &&
           unit[payloadType] == 0xF0;
}

bool HasUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                    const std::vector<framebuild::NalUnit>& nals) {
    for (const framebuild::NalUnit& nal : nals) {
        if (IsUserDataSei(codec, unit, nal)) return true;
    }
    return false;
}

// Adds to `stripped` without resetting it, so a caller can total several units. With user data at
// bytes 6 to 40 of a 100-byte unit, bytes 0 to 6 and then 40 to 100 are copied.
framebuild::Bytes WithoutUserDataSei(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                                     const std::vector<framebuild::NalUnit>& nals,
                                     std::size_t& stripped) {
    framebuild::Bytes data;
    data.reserve(unit.size());
    std::size_t copied = 0;  // unit bytes before this were copied or dropped
    for (const framebuild::NalUnit& nal : nals) {
        if (!IsUserDataSei(codec, unit, nal)) continue;
        data.insert(data.end(), unit.begin() + static_cast<std::ptrdiff_t>(copied),
                    unit.begin() + static_cast<std::ptrdiff_t>(nal.offset));
        copied = nal.End();
        ++stripped;
    }
    data.insert(data.end(), unit.begin() + static_cast<std::ptrdiff_t>(copied), unit.end());
    return data;
}

framebuild::Bytes BuildFrame(framebuild::Codec codec, std::span<const std::uint8_t> unit,
                             const std::vector<framebuild::NalUnit>& nals, const FramePlan& plan,
                             KnownParameterSets* sets) {
    // The time item holds the same seconds as the frame header's absTime below, so the two agree.
    std::vector<framebuild::Item> items = {{0xFED3, framebuild::TimeItemData(plan.seconds)}};
    items.insert(items.end(), plan.extraItems.begin(), plan.extraItems.end());
    const framebuild::Bytes sei =
        framebuild::MakeUserDataSei(codec, framebuild::MakeContainer(items));

    // In front of the first slice: after the delimiter, the parameter sets
    // and any SEI of the encoder. User data that the unit carried is left
    // out: the library reads the first, which would be the old one.
    framebuild::Bytes data;
    data.reserve(unit.size() + sei.size());
    std::size_t copied = 0;  // unit bytes before this were copied or dropped
    bool placed = false;
    for (const framebuild::NalUnit& nal : nals) {
        const auto from = unit.begin() + static_cast<std::ptrdiff_t>(copied);
        const auto to = unit.begin() + static_cast<std::ptrdiff_t>(nal.offset);
        if (!placed && framebuild::IsSlice(codec, framebuild::NalUnitType(codec, unit, nal))) {
            data.insert(data.end(), from, to);
            data.insert(data.end(), sei.begin(), sei.end());
            // The slice itself is not copied yet: the next run starts at it.
            copied = nal.offset;
            placed = true;
        } else if (IsUserDataSei(codec, unit, nal)) {
            // This also holds after the SEI is placed, so old user data behind a slice is dropped
            // too.
            data.insert(data.end(), from, to);
            copied = nal.End();
        }
    }
    data.insert(data.end(), unit.begin() + static_cast<std::ptrdiff_t>(copied), unit.end());
    // A unit without a slice gets the SEI at its end.
    if (!placed) data.insert(data.end(), sei.begin(), sei.end());
    // The frame's data begins with a four-byte start code, which decryption
    // checks its keystream against: a unit that begins 00 00 01 gets the
    // zero byte that Annex B allows in front of it.
    if (data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        data.insert(data.begin(), 0);

    // Widened before adding, so the sum is not limited to the fields' own type. The size check
    // follows the added zero byte, which therefore counts towards the limit.
    const std::size_t blocks = std::size_t{plan.blockNumA} + plan.blockNumB;
    if (SA_FRAME_HEADER_SIZE + data.size() + blocks * plan.blockSize > SA_FRAME_MAX_LEN) {
        throw std::length_error("the frame would be longer than " +
                                std::to_string(SA_FRAME_MAX_LEN) + " bytes");
    }
    framebuild::FrameOptions options;
    // `nals` holds offsets into `unit`; in `data` they no longer fit once the SEI or the zero byte
    // has moved the bytes.
    options.frameType = FrameTypeOf(codec, unit, nals, sets);
    options.frameId = plan.frameId;
    options.absTime = plan.seconds;
    options.blockNumA = plan.blockNumA;
    options.blockNumB = plan.blockNumB;
    options.blockSize = plan.blockSize;
    return framebuild::MakeFrame(data, options);
}

}  // namespace fstool
