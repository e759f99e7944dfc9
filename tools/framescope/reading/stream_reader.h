// Reads a stream file frame by frame: the 88-byte stream header, then the
// frames back to back. The file is read in large sequential pieces into one
// buffer, and each frame is handed out in place from it, so memory stays
// bounded whatever the file size: the buffer is as large as the file, at
// most kBufferSize (which holds the largest frame the format allows). Every
// fault ends the read with an InputError naming the file offset; with
// resync on, the reader skips the damaged bytes instead and goes on at the
// next frame that plausibly continues the recording (resync.h).
#pragma once

#include <cstdint>
#include <cstdio>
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
    std::span<const std::uint8_t> StreamHeader() const { return streamHeader_; }
    // Known for regular files; not for pipes.
    std::optional<std::uint64_t> FileSize() const { return fileSize_; }

    // Reads the next frame; false at the end of the file after a whole frame.
    bool Next();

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
    std::span<const std::uint8_t> Pending() const { return view_.subspan(begin_, Buffered()); }

    InputFile input_;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::optional<std::uint64_t> fileSize_;
    std::uint8_t streamHeader_[SA_STREAM_HEADER_SIZE] = {};
    // File bytes from bufferOffset_ on; [begin_, end_) not yet handed out.
    std::unique_ptr<std::uint8_t[]> buffer_;  // without read-ahead
    std::unique_ptr<ReadAhead> ahead_;
    std::span<std::uint8_t> view_;  // the bytes from bufferOffset_ on: buffer_, or a piece
    bool findStartCodes_ = false;
    std::optional<ReadAhead::StartCodes> startCodes_;  // of the piece in view_
    std::size_t capacity_ = 0;
    std::uint64_t bufferOffset_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    std::span<std::uint8_t> frame_;
    FrameHeader header_;
    std::uint64_t frameOffset_ = 0;
    std::size_t frameCount_ = 0;
    std::uint32_t word2_ = 0;  // the stream header's codec type code
    bool resync_ = false;
    ReadAheadUse readAhead_ = ReadAheadUse::Never;
    std::optional<resync::LastFrame> last_;
    std::vector<SkippedRange> skipped_;
    std::size_t skippedRanges_ = 0;
    std::uint64_t skippedBytes_ = 0;
};

}  // namespace fstool
