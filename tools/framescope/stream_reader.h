// Reads a stream file frame by frame: the 88-byte stream header, then the
// frames back to back. One frame is held at a time, so memory stays bounded
// by the largest frame the format allows, whatever the file size. Every
// fault ends the read with an InputError naming the file offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_header.h"
#include "framescope.h"

namespace fstool {

class StreamReader {
  public:
    // Opens the file and reads its stream header.
    explicit StreamReader(std::string path);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    const std::string& Path() const { return path_; }
    std::span<const std::uint8_t> StreamHeader() const { return streamHeader_; }
    // Known for regular files; not for pipes.
    std::optional<std::uint64_t> FileSize() const { return fileSize_; }

    // Reads the next frame; false at the end of the file after a whole frame.
    bool Next();

    // The frame that the last Next() read.
    std::size_t FrameIndex() const { return frameCount_ - 1; }
    std::uint64_t FrameOffset() const { return frameOffset_; }
    const FrameHeader& Header() const { return header_; }
    std::span<std::uint8_t> Frame() { return frame_; }
    std::span<const std::uint8_t> Frame() const { return frame_; }

    std::size_t FramesRead() const { return frameCount_; }
    std::uint64_t Position() const { return position_; }

  private:
    // Fills `out` as far as the file allows; short only at the end.
    std::size_t ReadUpTo(std::uint8_t* out, std::size_t size);
    [[noreturn]] void Fail(std::uint64_t offset, const std::string& detail) const;

    std::string path_;
    std::FILE* file_ = nullptr;
    std::optional<std::uint64_t> fileSize_;
    std::uint8_t streamHeader_[SA_STREAM_HEADER_SIZE] = {};
    std::vector<std::uint8_t> frame_;
    FrameHeader header_;
    std::uint64_t position_ = 0;
    std::uint64_t frameOffset_ = 0;
    std::size_t frameCount_ = 0;
};

}  // namespace fstool
