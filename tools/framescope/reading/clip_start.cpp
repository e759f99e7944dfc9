/*
 * Buffers the frames since the last key frame, and at the first selected frame decides which of
 * them have to lead the clip. Before and Open share two states of the parameter sets: those
 * gathered from every frame fed so far, and those as they stood just before the held key frame.
 * WithParameterSets then puts what is needed into the clip's first frame and adjusts the frame
 * header to match.
 */
#include "reading/clip_start.h"

#include <utility>

#include "annexb.h"
#include "output/item_text.h"
#include "reading/library_calls.h"
#include "video/frame_nals.h"

namespace fstool {

std::span<const std::uint8_t> ClipFrame::Data() const {
    if (!Readable()) return {};
    if (!withHeader) return bytes;
    if (bytes.size() < framebuild::kFrameHeaderSize) return {};
    const std::size_t length = framebuild::DecodeFrameHeader(bytes).dataLen;
    const std::size_t room = bytes.size() - framebuild::kFrameHeaderSize;
    // A header that claims more data than the frame has is cut to the bytes present.
    return std::span<const std::uint8_t>(bytes).subspan(framebuild::kFrameHeaderSize,
                                                        length < room ? length : room);
}

bool ClipStart::IsKeyFrame(std::span<const std::uint8_t> data,
                           const std::vector<framebuild::NalUnit>& nals) const {
    return !data.empty() && NalsOf(inForce_.Codec(), data, nals).keyFrame;
}

bool ClipStart::IsKeyFrame(const ClipFrame& frame) const {
    const std::span<const std::uint8_t> data = frame.Data();
    return IsKeyFrame(data, framebuild::SplitNalUnits(data));
}

void ClipStart::Before(ClipFrame frame) {
    const std::span<const std::uint8_t> data = frame.Data();
    const std::vector<framebuild::NalUnit> nals = framebuild::SplitNalUnits(data);
    if (IsKeyFrame(data, nals)) {
        // Copied before Take reads this frame, so these are the sets from earlier frames; the key
        // frame's own are in its data already.
        atKeyFrame_ = inForce_;
        held_.clear();
    }
    inForce_.Take(data, nals);
    // Before the first key frame nothing can open a clip.
    if (IsKeyFrame(data, nals) || !held_.empty()) held_.push_back(std::move(frame));
}

std::vector<ClipFrame> ClipStart::Open(ClipFrame first) {
    const std::span<const std::uint8_t> data = first.Data();
    const bool key = IsKeyFrame(data, framebuild::SplitNalUnits(data));
    std::vector<ClipFrame> frames;
    const ParameterSets* sets = &inForce_;
    // With key frame 40 held and frame 43 selected first, the clip is 40 to 43 and framesAdded_ is
    // 3. A selected key frame opens the clip alone, and so does any frame when nothing is held.
    if (!key && !held_.empty()) {
        frames = std::move(held_);
        framesAdded_ = frames.size();
        sets = &atKeyFrame_;
    }
    opensWithKey_ = key || framesAdded_ > 0;
    held_.clear();
    frames.push_back(std::move(first));
    firstFrame_ = frames.front().index;
    if (frames.front().Readable()) {
        frames.front() = WithParameterSets(frames.front(), *sets, setsAdded_);
    }
    return frames;
}

framebuild::Codec ClipCodec(const StreamReader& reader, std::span<const std::uint8_t> data) {
    return ChooseCodec("", StreamHeaderValues(reader.StreamHeader()), data).Codec();
}

ClipFrame WithParameterSets(const ClipFrame& frame, const ParameterSets& sets, std::size_t& added) {
    const std::span<const std::uint8_t> data = frame.Data();
    const framebuild::Bytes carried =
        sets.CarriedInto(data, framebuild::SplitNalUnits(data), added);
    if (added == 0) return frame;
    ClipFrame out = frame;
    if (!frame.withHeader) {
        out.bytes = carried;
        return out;
    }
    // Header, the new data, then the extension blocks as they were.
    framebuild::FrameHeaderFields header = framebuild::DecodeFrameHeader(frame.bytes);
    // Extension blocks keep their size, so both lengths rise by the same amount: data growing from
    // 1000 to 1040 bytes adds 40 to frameLen too.
    const std::size_t grown = carried.size() - data.size();
    header.dataLen = static_cast<std::uint32_t>(carried.size());
    header.frameLen = static_cast<std::uint32_t>(header.frameLen + grown);
    out.bytes = framebuild::EncodeFrameHeader(header);
    out.bytes.insert(out.bytes.end(), carried.begin(), carried.end());
    const std::size_t tail = framebuild::kFrameHeaderSize + data.size();
    out.bytes.insert(out.bytes.end(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(tail),
                     frame.bytes.end());
    return out;
}

}  // namespace fstool
