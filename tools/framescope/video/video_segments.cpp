/*
 * Cuts a stream into segments of frames under the same video details. Add looks for parameter sets
 * among a frame's NAL units and hands those that are not byte-for-byte repeats to Begin, which
 * appends a segment or keeps the last one. Only the last segment is compared and marked, so frames
 * must come in stream order, and a return to earlier details starts another segment.
 */
#include "video/video_segments.h"

#include <algorithm>
#include <utility>

#include "video/colour_names.h"
#include "video/frame_nals.h"

namespace fstool {

namespace {

// The id tells parameter sets apart, not pictures: the same details under
// another id are the same video. The field order is a picture's, not the
// SPS's.
bool SameVideo(const std::optional<StreamDetails>& a, const std::optional<StreamDetails>& b) {
    // Two unreadable sets pass as equal here; Begin then tells them apart by their error text.
    if (!a || !b) return a.has_value() == b.has_value();
    StreamDetails other = *b;
    other.id = a->id;
    // Add writes the field order into the stored details only after Begin, so without this copy a
    // repeated set could compare unequal.
    other.fieldOrder = a->fieldOrder;
    return *a == other;
}

}  // namespace

bool VideoSegments::Begin(std::size_t index, std::optional<StreamDetails> details,
                          std::string error) {
    if (!segments_.empty()) {
        const VideoSegment& last = segments_.back();
        if (SameVideo(last.details, details) && last.error == error) return true;  // the same again
        if (last.firstFrame == index) {
            // Another SPS of the same frame: the frame's segment is described
            // by its first one.
            return false;
        }
    }
    segments_.push_back(VideoSegment{index, std::move(details), std::move(error), false});
    return true;
}

void VideoSegments::Add(std::size_t index, std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals, bool selected) {
    if (data.empty() && segments_.empty()) ++unread_;
    for (const framebuild::NalUnit& nal : nals) {
        if (framebuild::NalUnitType(codec_, data, nal) != SpsNalType(codec_)) continue;
        const std::span<const std::uint8_t> sps =
            framebuild::BytesOf(data, nal).subspan(nal.startCodeSize);
        if (!lastSps_.empty() &&
            std::equal(sps.begin(), sps.end(), lastSps_.begin(), lastSps_.end())) {
            continue;
        }
        bool ofLast = false;
        try {
            ofLast = Begin(index, ReadSps(codec_, sps), {});
        } catch (const SpsError& failure) {
            ofLast = Begin(index, std::nullopt, failure.what());
        }
        // The bytes are kept only while the last segment is of them. If frame 0 carries sets A and
        // B, B is turned down and nothing is kept, so B in frame 1 is read again and starts a
        // segment there.
        lastSps_.clear();
        if (ofLast) lastSps_.assign(sps.begin(), sps.end());
    }
    if (!segments_.empty() && segments_.back().firstFrame == index && segments_.back().details) {
        // Its first picture: read once per segment.
        segments_.back().details->fieldOrder = NalsOf(codec_, data, nals).fieldOrder;
    }
    // Done after the frame's own sets, so a selected frame that starts a segment marks the new
    // one.
    if (selected && !segments_.empty()) segments_.back().selected = true;
}

std::optional<Ratio> VideoSegments::FrameRate() const {
    std::optional<Ratio> rate;
    bool first = true;
    for (const VideoSegment& segment : segments_) {
        if (!segment.selected) continue;
        std::optional<Ratio> own;
        if (segment.details) {
            own = VuiFrameRate(segment.details->codec == framebuild::Codec::H264,
                               segment.details->vui);
        }
        // The first selected segment has nothing to be compared with; without `first`, its rate
        // would differ from the empty one and end the search.
        if (!own || (!first && rate != own)) return std::nullopt;
        rate = own;
        first = false;
    }
    return rate;
}

std::vector<VideoSegment> VideoSegments::Selected() const {
    std::vector<VideoSegment> out;
    for (const VideoSegment& segment : segments_) {
        if (segment.selected) out.push_back(segment);
    }
    return out;
}

}  // namespace fstool
