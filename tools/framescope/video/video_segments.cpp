#include "video/video_segments.h"

#include <utility>

namespace fstool {

namespace {

// The id tells parameter sets apart, not pictures: the same details under
// another id are the same video.
bool SameVideo(const std::optional<StreamDetails>& a, const std::optional<StreamDetails>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    StreamDetails other = *b;
    other.id = a->id;
    return *a == other;
}

}  // namespace

void VideoSegments::Begin(std::size_t index, std::optional<StreamDetails> details,
                          std::string error) {
    if (!segments_.empty()) {
        const VideoSegment& last = segments_.back();
        if (SameVideo(last.details, details) && last.error == error) return;  // the same again
        if (last.firstFrame == index) {
            // Another SPS of the same frame: the frame's segment is described
            // by its first one.
            return;
        }
    }
    segments_.push_back(VideoSegment{index, std::move(details), std::move(error), false});
}

void VideoSegments::Add(std::size_t index, std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals, bool selected) {
    if (data.empty() && segments_.empty()) ++unread_;
    for (const framebuild::NalUnit& nal : nals) {
        if (framebuild::NalUnitType(codec_, data, nal) != SpsNalType(codec_)) continue;
        try {
            Begin(index, ReadSps(codec_, framebuild::BytesOf(data, nal).subspan(nal.startCodeSize)),
                  {});
        } catch (const SpsError& failure) {
            Begin(index, std::nullopt, failure.what());
        }
    }
    if (selected && !segments_.empty()) segments_.back().selected = true;
}

std::vector<VideoSegment> VideoSegments::Selected() const {
    std::vector<VideoSegment> out;
    for (const VideoSegment& segment : segments_) {
        if (segment.selected) out.push_back(segment);
    }
    return out;
}

}  // namespace fstool
