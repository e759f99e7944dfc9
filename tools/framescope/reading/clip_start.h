// Where a clip cut out of a stream has to start for a decoder to read it
// from its first frame: at the last key frame at or before the first
// selected frame, with the parameter sets in force there put into that key
// frame when it does not carry them itself (an encoder often writes them at
// the first key frame only). Fed the frames before the selection one by
// one; it holds the ones since the last key frame (a group of pictures at
// most), which may open the clip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framebuild.h"
#include "reading/frame_reading.h"
#include "reading/stream_reader.h"
#include "video/parameter_sets.h"

namespace fstool {

// A frame as a command writes it: the Annex B data alone (extract), or the
// whole frame with its header (decrypt).
struct ClipFrame {
    std::size_t index = 0;
    std::uint64_t offset = 0;  // in the stream file, for messages
    framebuild::Bytes bytes;
    Readability readability = Readability::Clear;
    bool withHeader = false;  // `bytes` is a whole frame: header, data, extension blocks

    bool Readable() const {
        return readability == Readability::Clear || readability == Readability::Decrypted;
    }
    // The Annex B data within `bytes`; empty when the frame is not readable.
    std::span<const std::uint8_t> Data() const;
};

class ClipStart {
  public:
    explicit ClipStart(framebuild::Codec codec) : inForce_(codec), atKeyFrame_(codec) {}

    // A frame before the first selected one, in stream order.
    void Before(ClipFrame frame);

    // The first selected frame: the frames to write, in order, up to and
    // including `first`. The first of them carries the parameter sets in
    // force there. Call once.
    std::vector<ClipFrame> Open(ClipFrame first);

    // After Open: the frames put before the selection, and the parameter
    // sets put into the first frame.
    std::size_t FramesAdded() const { return framesAdded_; }
    std::size_t ParameterSetsAdded() const { return setsAdded_; }
    // Whether the clip opens with a key frame, and the frame it opens with.
    bool OpensWithKeyFrame() const { return opensWithKey_; }
    std::size_t FirstFrame() const { return firstFrame_; }

    // Whether `frame` is readable and a key frame.
    bool IsKeyFrame(const ClipFrame& frame) const;

  private:
    ParameterSets inForce_;        // of every frame fed so far
    ParameterSets atKeyFrame_;     // of the frames before the held key frame
    std::vector<ClipFrame> held_;  // from the last key frame on; empty before one
    std::size_t framesAdded_ = 0;
    std::size_t setsAdded_ = 0;
    bool opensWithKey_ = false;
    std::size_t firstFrame_ = 0;

    bool IsKeyFrame(std::span<const std::uint8_t> data,
                    const std::vector<framebuild::NalUnit>& nals) const;
};

// The codec of a stream's frames, as the commands that read user data
// choose it without --codec: from the stream header, else from `data`.
framebuild::Codec ClipCodec(const StreamReader& reader, std::span<const std::uint8_t> data);

// `frame` with `sets` put into its data; the frame header's lengths follow
// when `frame.withHeader`. `added` as ParameterSets::CarriedInto says.
ClipFrame WithParameterSets(const ClipFrame& frame, const ParameterSets& sets, std::size_t& added);

}  // namespace fstool
