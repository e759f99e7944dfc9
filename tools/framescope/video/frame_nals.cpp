#include "video/frame_nals.h"

#include "annexb.h"

namespace fstool {

FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data) {
    return NalsOf(codec, data, framebuild::SplitNalUnits(data));
}

FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals) {
    FrameNals result;
    result.types.reserve(nals.size());
    for (const framebuild::NalUnit& nal : nals) {
        const int type = framebuild::NalUnitType(codec, data, nal);
        if (type < 0) continue;
        result.types.push_back(type);
        if (framebuild::IsRandomAccess(codec, type)) result.keyFrame = true;
    }
    return result;
}

std::string NalTypeList(const std::vector<int>& types) {
    if (types.empty()) return "-";
    std::string text;
    for (const int type : types) {
        if (!text.empty()) text += ",";
        text += std::to_string(type);
    }
    return text;
}

std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data) {
    return FirstSps(codec, data, framebuild::SplitNalUnits(data));
}

std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data,
                                      const std::vector<framebuild::NalUnit>& nals) {
    for (const framebuild::NalUnit& nal : nals) {
        if (framebuild::NalUnitType(codec, data, nal) != SpsNalType(codec)) continue;
        return ReadSps(codec, framebuild::BytesOf(data, nal).subspan(nal.startCodeSize));
    }
    return std::nullopt;
}

void VideoDetails::Look(framebuild::Codec codec, std::size_t index,
                        std::span<const std::uint8_t> data) {
    if (!Found()) Look(codec, index, data, framebuild::SplitNalUnits(data));
}

void VideoDetails::Look(framebuild::Codec codec, std::size_t index,
                        std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals) {
    if (Found()) return;
    try {
        details = FirstSps(codec, data, nals);
        if (details) frame = index;
    } catch (const SpsError& failure) {
        frame = index;
        error = failure.what();
    }
}

}  // namespace fstool
