// Reads an H.264 or H.265 Annex B elementary stream access unit by access
// unit, through a window of bounded size: large inputs never sit in memory
// whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "reading/input_file.h"

namespace fstool {

class AccessUnitReader {
  public:
    // Without a codec, it is read from the stream's first parameter set;
    // a codec that the stream contradicts is refused (InputError at the
    // parameter set's offset). `path` "-": standard input.
    AccessUnitReader(const std::string& path, std::optional<framebuild::Codec> codec);
    ~AccessUnitReader();
    AccessUnitReader(const AccessUnitReader&) = delete;
    AccessUnitReader& operator=(const AccessUnitReader&) = delete;

    // The next access unit; false at the end of the stream. The bytes stay
    // valid until the next call.
    bool Next();
    std::span<const std::uint8_t> Unit() const { return unit_; }
    std::uint64_t UnitOffset() const { return unitOffset_; }
    // NAL units of the access unit, offsets counted from the unit's start.
    const std::vector<framebuild::NalUnit>& Nals() const { return nals_; }

    // The input's name in messages ("standard input" for "-").
    const std::string& Path() const { return path_; }
    std::uint64_t BytesRead() const { return windowStart_ + window_.size(); }
    // Known once Next() has run.
    framebuild::Codec Codec() const { return codec_; }
    // "--codec", or what told the codec: "an H.264 sequence parameter set at offset 4".
    const std::string& CodecSource() const { return codecSource_; }
    std::optional<std::uint64_t> FileSize() const { return fileSize_; }

  private:
    void Fill();
    void Split();
    void SettleCodec();

    InputFile input_;
    std::string path_;
    std::optional<framebuild::Codec> requested_;
    framebuild::Codec codec_ = framebuild::Codec::H264;
    bool codecSettled_ = false;
    std::string codecSource_;
    std::FILE* file_ = nullptr;
    std::optional<std::uint64_t> fileSize_;
    bool atEnd_ = false;
    bool started_ = false;

    std::vector<std::uint8_t> window_;  // file bytes from windowStart_ on
    std::uint64_t windowStart_ = 0;
    std::size_t consumed_ = 0;                  // window bytes of the units handed out
    std::deque<framebuild::AccessUnit> ready_;  // complete units in window_

    std::vector<std::uint8_t> unit_;
    std::uint64_t unitOffset_ = 0;
    std::vector<framebuild::NalUnit> nals_;
};

}  // namespace fstool
