// The video segments of a recording: runs of frames with one picture format
// (codec, resolution, profile), and where a second recording joined to the
// file begins. Fed frame by frame with what each frame's sequence parameter
// set says; frames without one keep the format of the segment they are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fstool::report {

// What a sequence parameter set says of the pictures that follow it.
struct VideoFormat {
    std::string codec;       // "H.264", "H.265"
    std::string resolution;  // "1280 x 720", "1920 x 1080 (interlaced)"
    std::string profile;     // "High, level 4"
    std::string depth;       // "8 bit, 4:2:0": bit depth and chroma format

    bool operator==(const VideoFormat&) const = default;
};

struct Segment {
    std::size_t first = 0, last = 0;  // frame indices
    std::uint32_t firstTime = 0;
    std::uint64_t firstOffset = 0;      // in the file
    std::optional<VideoFormat> format;  // unknown until a parameter set was read
    std::string cause;                  // why it begins: "start", "resolution", ...
};

class SegmentTracker {
  public:
    // At most this many segments are kept; Total() counts them all.
    static constexpr std::size_t kMaxKept = 1000;

    // `format`: of the frame's sequence parameter set, if it holds one;
    // `newRecording`: a second recording's stream header came before it.
    void Frame(std::size_t index, std::uint32_t time, std::uint64_t offset,
               const std::optional<VideoFormat>& format, bool newRecording);
    const std::vector<Segment>& Segments() const { return segments_; }
    std::size_t Total() const { return total_; }

  private:
    void Start(std::size_t index, std::uint32_t time, std::uint64_t offset,
               const std::optional<VideoFormat>& format, std::string cause);

    std::vector<Segment> segments_;
    std::optional<VideoFormat> current_;
    std::size_t total_ = 0;
};

// What differs from one format to the next, in words: "resolution",
// "profile", "codec", "resolution and profile", "bit depth or chroma".
std::string FormatChange(const VideoFormat& from, const VideoFormat& to);

}  // namespace fstool::report
