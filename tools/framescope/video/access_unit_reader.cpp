#include "video/access_unit_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/errors.h"
#include "framescope.h"
#include "os/platform.h"
#include "video/codec_detect.h"

namespace fstool {

namespace {

constexpr std::size_t kChunk = 4u << 20;
// No access unit that fits a frame is longer than a frame.
constexpr std::size_t kMaxUnit = SA_FRAME_MAX_LEN;

// An MP4 or Matroska file holds its video in length-prefixed form.
constexpr const char* kConversionHint =
    " (a video in an MP4 or MKV file converts to one with "
    "`ffmpeg -i in.mp4 -c:v copy -bsf:v h264_mp4toannexb -f h264 out.264`, or for H.265 "
    "`ffmpeg -i in.mp4 -c:v copy -bsf:v hevc_mp4toannexb -f hevc out.265`)";

}  // namespace

AccessUnitReader::AccessUnitReader(const std::string& path, std::optional<framebuild::Codec> codec)
    : requested_(codec) {
    input_ = OpenInput(path, "an Annex B stream");
    path_ = input_.name;
    file_ = input_.file;
    fileSize_ = input_.size;
}

AccessUnitReader::~AccessUnitReader() { CloseInput(input_); }

void AccessUnitReader::Fill() {
    const std::size_t old = window_.size();
    window_.resize(old + kChunk);
    const std::size_t got = std::fread(window_.data() + old, 1, kChunk, file_);
    window_.resize(old + got);
    if (platform::Interrupted()) throw InterruptedError();
    if (got < kChunk) {
        if (std::ferror(file_)) {
            throw InputError(path_, windowStart_ + window_.size(),
                             std::string("read failed: ") + std::strerror(errno));
        }
        atEnd_ = true;
    }
}

// Over the first piece read: a parameter set comes first in any stream a
// decoder can start.
void AccessUnitReader::SettleCodec() {
    codecSettled_ = true;
    const std::optional<DetectedCodec> found = DetectCodec(window_);
    if (found && requested_ && *requested_ != found->codec) {
        throw InputError(path_, found->offset,
                         found->what + ": the stream is " + CodecName(found->codec) + ", not " +
                             CodecName(*requested_) + " as --codec says");
    }
    if (requested_) {
        codec_ = *requested_;
        codecSource_ = "--codec";
        return;
    }
    if (!found && window_.empty()) return;  // Split() says there is nothing
    if (!found) {
        // Not Annex B at all: say that first.
        const auto lead =
            std::find_if(window_.begin(), window_.end(), [](std::uint8_t b) { return b != 0; });
        const auto offset = lead - window_.begin();
        if (lead == window_.end()) {
            throw InputError(path_, 0,
                             "not an Annex B stream: the first " + std::to_string(window_.size()) +
                                 " bytes are zeros, with no start code" + kConversionHint);
        }
        if (*lead != 1 || offset < 2) {
            throw InputError(path_, static_cast<std::uint64_t>(offset),
                             std::string("not an Annex B stream: data before the first start "
                                         "code") +
                                 kConversionHint);
        }
        throw InputError(path_, std::nullopt,
                         "no H.264 or H.265 parameter set in the first " +
                             std::to_string(window_.size()) +
                             " bytes to tell the codec: give --codec h264 or --codec h265");
    }
    codec_ = found->codec;
    codecSource_ = found->what + " at offset " + std::to_string(found->offset);
}

// Splits the window into access units. Before the end of the stream, the
// last NAL unit may be cut short and the last access unit may go on: the
// split stops in front of that NAL unit and holds the last unit back, so
// every unit handed out was judged on whole NAL units.
void AccessUnitReader::Split() {
    std::span<const std::uint8_t> view(window_);
    if (!atEnd_) {
        const std::vector<framebuild::NalUnit> nals = framebuild::SplitNalUnits(view);
        if (nals.size() < 2) return;
        view = view.first(nals.back().offset);
    }
    std::vector<framebuild::AccessUnit> units = framebuild::SplitAccessUnits(codec_, view);
    if (!started_ && !units.empty()) {
        const auto end = window_.begin() + static_cast<std::ptrdiff_t>(units.front().offset);
        const auto lead = std::find_if(window_.begin(), end, [](std::uint8_t b) { return b != 0; });
        if (lead != end) {
            throw InputError(path_, static_cast<std::uint64_t>(lead - window_.begin()),
                             std::string("not an Annex B stream: data before the first start "
                                         "code") +
                                 kConversionHint);
        }
        started_ = true;
    }
    if (!started_ && atEnd_) {
        throw InputError(path_, std::nullopt,
                         std::string("no access unit found: not an H.264/H.265 Annex B stream") +
                             kConversionHint);
    }
    if (!atEnd_ && !units.empty()) units.pop_back();
    ready_.assign(units.begin(), units.end());
}

bool AccessUnitReader::Next() {
    while (ready_.empty()) {
        if (consumed_ > 0) {
            window_.erase(window_.begin(),
                          window_.begin() + static_cast<std::ptrdiff_t>(consumed_));
            windowStart_ += consumed_;
            consumed_ = 0;
        }
        if (atEnd_) return false;
        if (window_.size() > kMaxUnit + kChunk) {
            throw InputError(
                path_, windowStart_,
                "access unit longer than the " + std::to_string(kMaxUnit) + " bytes a frame holds");
        }
        Fill();
        if (!codecSettled_) SettleCodec();
        Split();
    }
    const framebuild::AccessUnit unit = ready_.front();
    ready_.pop_front();
    const auto begin = window_.begin() + static_cast<std::ptrdiff_t>(unit.offset);
    unit_.assign(begin, begin + static_cast<std::ptrdiff_t>(unit.size));
    unitOffset_ = windowStart_ + unit.offset;
    nals_ = unit.nals;
    for (framebuild::NalUnit& nal : nals_) nal.offset -= unit.offset;
    consumed_ = unit.End();
    return true;
}

}  // namespace fstool
