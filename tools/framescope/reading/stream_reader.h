// Reads a stream file frame by frame: the 88-byte stream header, then the
// frames back to back. The file is read in large sequential pieces into one
// buffer, and each frame is handed out in place from it, so memory stays
// bounded whatever the file size: the buffer is as large as the file, at
// most kBufferSize (which holds the largest frame the format allows). Every
// fault ends the read with an InputError naming the file offset; with
// resync on, the reader skips the damaged bytes instead and goes on at the
// next frame (resync.h). Breaks in the frame ids and times (a reboot, an
// outage, a clock set) are told apart from damage: each is reported with
// the frame after it. A second recording's stream header starts a new
// segment, read with its own stream header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "framescope.h"
#include "reading/frame_header_check.h"
#include "reading/input_file.h"
#include "reading/read_ahead.h"
#include "reading/read_buffer.h"
#include "reading/resync.h"

namespace fstool {

// Bytes that a reader with resync on skipped: what was wrong at `offset`,
// and how far it went before the next frame (or the end of the file).
struct SkippedRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string reason;
    bool secondRecording = false;  // a second recording's stream header is among the bytes
};

// A frame whose id or time does not continue the frame before it (with the
// bytes skipped between them): a camera that rebooted, was off, or had its
// clock set. Not damage: the frames on both sides are whole.
struct Discontinuity {
    std::size_t frameIndex = 0;  // the frame after the break
    resync::Break kind = resync::Break::None;
    std::uint32_t idBefore = 0;
    std::uint32_t idAfter = 0;
    std::uint32_t timeBefore = 0;
    std::uint32_t timeAfter = 0;
};

class StreamReader {
  public:
    // Room for the largest frame and then some, so that most reads are
    // large and few frames straddle the end of the buffer.
    static constexpr std::size_t kBufferSize = 8u << 20;
    // A regular file larger than this is read ahead on a thread of its own
    // (read_ahead.h), so that reading and the work on frames overlap; a
    // smaller one is read whole into the buffer.
    static constexpr std::uint64_t kReadAheadFrom = kBufferSize;

    // Opens the file ("-": standard input) and reads its stream header.
    // With `resync`, damage is skipped (see Resync). `readAhead` says when a
    // regular file larger than kReadAheadFrom is read on a thread of its
    // own (read_ahead.h): Always where the work on each frame costs about as
    // much as reading it (info, decrypt, extract); SmallFrames where it
    // costs little but adds up over many small frames (userdata): from the
    // first refill on, when the frames so far average under kSmallFrame.
    enum class ReadAheadUse { Never, Always, SmallFrames };
    static constexpr std::size_t kSmallFrame = 32u << 10;
    // `findStartCodes`: the read-ahead also finds the start codes of the
    // frames' data, for NalUnitsOf.
    explicit StreamReader(const std::string& path, bool resync = false,
                          ReadAheadUse readAhead = ReadAheadUse::Never,
                          bool findStartCodes = false);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The file's name in messages ("standard input" for "-").
    const std::string& Path() const { return path_; }
    // The stream header of the segment that the frame the last Next() read
    // belongs to (before the first Next(), the file's). With resync on, a
    // file whose first 88 bytes are no stream header (it begins inside a
    // frame) gets one made from what its frames tell: word2 the codec code
    // of the first parameter set in their data (21 H.264, 23 H.265; 0 when
    // none is found in the first 4 MiB), every other byte 0.
    std::span<const std::uint8_t> StreamHeader() const { return streamHeader_; }
    bool StreamHeaderLost() const { return headerLost_; }
    // With the stream header lost: the codec that the frames' data told.
    std::optional<framebuild::Codec> CodecOfData() const { return dataCodec_; }
    // Known for regular files; not for pipes.
    std::optional<std::uint64_t> FileSize() const { return fileSize_; }

    // Reads the next frame; false at the end of the file after a whole frame.
    bool Next();

    // The break before the frame that the last Next() read, if any; and how
    // many breaks the run met.
    const std::optional<Discontinuity>& BreakBefore() const { return break_; }
    std::size_t Discontinuities() const { return discontinuities_; }
    // Whether the frame that the last Next() read begins a segment after a
    // stream header of its own; segments so far (the first one counts).
    bool SegmentStarted() const { return segmentStarted_; }
    // Whether that segment's three values (word0, word2, word4) differ from
    // those of the segment before it.
    bool SegmentValuesChanged() const { return segmentValuesChanged_; }
    std::size_t Segments() const { return segments_; }

    // The frame that the last Next() read; its bytes stay valid (and may be
    // changed in place) until the next call.
    std::size_t FrameIndex() const { return frameCount_ - 1; }
    std::uint64_t FrameOffset() const { return frameOffset_; }
    const FrameHeader& Header() const { return header_; }
    std::span<std::uint8_t> Frame() { return frame_; }
    std::span<const std::uint8_t> Frame() const { return frame_; }

    // The NAL units of `data`, bytes of the frame the last Next() read and
    // unchanged since: from the start codes that the read-ahead found, where
    // it found those of all of `data`, else by searching `data`.
    std::vector<framebuild::NalUnit> NalUnitsOf(std::span<const std::uint8_t> data) const;
    // The same into `nals`, whose room is kept.
    void NalUnitsOf(std::span<const std::uint8_t> data,
                    std::vector<framebuild::NalUnit>& nals) const;

    // For a user that works on frames after it has read on: the frames
    // handed out stay valid past the next call, until the reader calls
    // `release` with a generation before it moves or gives back their
    // bytes. release(g): the frames handed out while FrameGeneration() was
    // below g are about to go; it returns once their user is done with
    // them. With read-ahead, a frame's bytes stay for one more piece.
    using FrameRelease = std::function<void(std::uint64_t generation)>;
    void SetFrameRelease(FrameRelease release);
    // Counts the times the bytes handed out moved or were given back.
    std::uint64_t FrameGeneration() const { return generation_; }

    std::size_t FramesRead() const { return frameCount_; }
    // The file offset just past the last frame handed out.
    std::uint64_t Position() const { return bufferOffset_ + begin_; }

    // With resync on: the ranges skipped since the last call, in file order
    // (those before the frame that the last Next() read, and at the end of
    // the file those after the last frame), and the totals of the run.
    std::vector<SkippedRange> TakeSkipped();
    std::size_t SkippedRanges() const { return skippedRanges_; }
    std::uint64_t SkippedBytes() const { return skippedBytes_; }

  private:
    std::span<std::uint8_t> Buffer() { return view_; }
    // Asks for the next frame's header to come into this core's cache.
    void PrefetchAhead();
    std::size_t Buffered() const { return end_ - begin_; }
    // Reads until `size` bytes from begin_ on are buffered or the file
    // ends; false at the end with fewer.
    bool Fill(std::size_t size);
    // Room behind end_ for reading on, when the buffer is full: moves the
    // bytes not handed out to the front, or makes the buffer larger.
    void MakeRoom(std::size_t size);
    // The next piece of the read-ahead, with the bytes not handed out in
    // front of it.
    void NextPiece();
    // SmallFrames: starts the read-ahead here when the frames read so far
    // are small; decided once.
    bool StartReadAheadForSmallFrames();
    [[noreturn]] void Fail(std::uint64_t offset, const std::string& detail) const;
    // A fault of a frame; of the first frame, with a word on a stream
    // header that names no codec.
    [[noreturn]] void FailFrame(std::uint64_t offset, const std::string& detail) const;
    // Skips from the damaged place at `offset` to the next frame, or to the
    // end of the file.
    void Resync(std::uint64_t offset, const std::string& problem);
    // Where a second recording's stream header (and a frame) begins inside
    // the frame that starts the pending bytes, when what follows that frame
    // is no frame: the frame was cut short there. nullopt when it is whole.
    std::optional<std::size_t> CutByJoinedRecording(const FrameHeader& header);
    // Skips the frame at `offset` cut short at `cut` and the stream header
    // after it.
    void SkipCutFrame(std::uint64_t offset, std::size_t cut);
    // The file's stream header for matching a second recording's; empty
    // when it was lost.
    std::span<const std::uint8_t> FileHeader() const;
    // Whether the first 88 bytes are a stream header: a codec code in
    // word2, or a frame after them.
    bool StreamHeaderHolds();
    // The codec that the frames buffered from the start of the file tell.
    std::optional<framebuild::Codec> FindCodecOfData();
    // Whether the frame that starts the pending bytes (`header`), breaking
    // with the last one `skipped` bytes after it, is taken: by the rule of
    // the search (resync::CheckCandidate) the frame after it must confirm
    // it, or, when damage follows it, the first frame found within 1 MiB
    // past it must continue it.
    bool Confirmed(const FrameHeader& header, std::uint64_t skipped);
    // Notes the stream header of a second recording, which the next frame's
    // segment takes.
    void StartSegment(std::span<const std::uint8_t> header);
    void AddSkipped(std::uint64_t offset, std::uint64_t length, std::string reason,
                    bool secondRecording = false);
    std::span<const std::uint8_t> Pending() const { return view_.subspan(begin_, Buffered()); }

    InputFile input_;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::optional<std::uint64_t> fileSize_;
    std::uint8_t streamHeader_[SA_STREAM_HEADER_SIZE] = {};
    // File bytes from bufferOffset_ on; [begin_, end_) not yet handed out.
    ReadBuffer buffer_;  // without read-ahead
    std::unique_ptr<ReadAhead> ahead_;
    std::span<std::uint8_t> view_;  // the bytes from bufferOffset_ on: buffer_, or a piece
    bool findStartCodes_ = false;
    std::optional<ReadAhead::StartCodes> startCodes_;  // of the piece in view_
    mutable std::size_t nalCursor_ = 0;  // of startCodes_->ends: past the last frame's (NalUnitsOf)
    std::size_t capacity_ = 0;
    std::uint64_t bufferOffset_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    std::span<std::uint8_t> frame_;
    FrameRelease release_;
    std::uint64_t generation_ = 0;
    bool keepPieceBefore_ = false;
    FrameHeader header_;
    std::uint64_t frameOffset_ = 0;
    std::size_t frameCount_ = 0;
    std::uint32_t word2_ = 0;  // the stream header's codec type code
    bool resync_ = false;
    ReadAheadUse readAhead_ = ReadAheadUse::Never;
    std::optional<resync::LastFrame> last_;
    std::uint64_t lastEnd_ = 0;  // the file offset just past the last frame handed out
    std::optional<Discontinuity> break_;
    std::size_t discontinuities_ = 0;
    std::uint8_t fileHeader_[SA_STREAM_HEADER_SIZE] = {};
    bool headerLost_ = false;
    std::optional<framebuild::Codec> dataCodec_;
    std::optional<std::vector<std::uint8_t>> nextSegment_;  // its stream header
    bool segmentStarted_ = false;
    bool segmentValuesChanged_ = false;
    std::size_t segments_ = 1;
    std::vector<SkippedRange> skipped_;
    std::size_t skippedRanges_ = 0;
    std::uint64_t skippedBytes_ = 0;
};

}  // namespace fstool
