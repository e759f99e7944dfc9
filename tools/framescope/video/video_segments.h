// The stream's video segments: each sequence parameter set that differs
// from the one in force (another size, profile, bit depth or chroma format,
// as when two recordings are joined) starts a new segment at its frame. A
// segment's field order is that of the picture that starts it.
// Fed frame by frame; knows which segments hold frames that a command lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "video/sps_reader.h"

namespace fstool {

struct VideoSegment {
    std::size_t firstFrame = 0;  // the frame whose SPS starts it
    std::optional<StreamDetails> details;
    std::string error;      // why that SPS could not be read (no details then)
    bool selected = false;  // it holds a frame that was selected

    bool operator==(const VideoSegment&) const = default;
};

class VideoSegments {
  public:
    explicit VideoSegments(framebuild::Codec codec) : codec_(codec) {}
    // The frames added from now on are of `codec` (a second recording).
    void SetCodec(framebuild::Codec codec) {
        codec_ = codec;
        lastSps_.clear();
    }
    framebuild::Codec Codec() const { return codec_; }

    // Frame `index`, in stream order: its Annex B data and NAL units, empty
    // when it cannot be read (encrypted, no key); whether it was selected.
    void Add(std::size_t index, std::span<const std::uint8_t> data,
             const std::vector<framebuild::NalUnit>& nals, bool selected);

    const std::vector<VideoSegment>& All() const { return segments_; }
    // The segments that hold selected frames, in order.
    std::vector<VideoSegment> Selected() const;
    // The VUI picture rate of the selected segments when they all have the
    // same one; nullopt when one has none or they differ.
    std::optional<Ratio> FrameRate() const;
    // Frames that could not be read before the first segment began.
    std::size_t UnreadBeforeFirst() const { return unread_; }

  private:
    framebuild::Codec codec_;
    std::vector<VideoSegment> segments_;
    std::size_t unread_ = 0;
    // The bytes of the last SPS read, while the last segment is of it: the
    // same SPS again (a camera's at every key frame) is not read again.
    std::vector<std::uint8_t> lastSps_;

    // Whether the last segment is of these details from then on (not when
    // they are another SPS of the frame that began it).
    bool Begin(std::size_t index, std::optional<StreamDetails> details, std::string error);
};

}  // namespace fstool
