#include "reading/stream_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "cli/errors.h"
#include "os/platform.h"
#include "reading/input_file.h"
#include "reading/library_calls.h"

namespace fstool {

namespace {

static_assert(StreamReader::kBufferSize >= SA_FRAME_MAX_LEN, "a whole frame must fit");

std::string FrameName(std::size_t index) { return "frame " + std::to_string(index); }

}  // namespace

StreamReader::StreamReader(const std::string& path, bool resync, ReadAheadUse readAhead,
                           bool findStartCodes)
    : findStartCodes_(findStartCodes), resync_(resync), readAhead_(readAhead) {
    input_ = OpenInput(path, "a stream file");
    path_ = input_.name;
    file_ = input_.file;
    fileSize_ = input_.size;
    try {
        // No larger than the file: room is never made for bytes that a
        // file cannot hold. Not cleared: only what the file gave is read.
        capacity_ = kBufferSize;
        if (fileSize_ && *fileSize_ < kBufferSize) {
            capacity_ =
                std::max<std::size_t>(static_cast<std::size_t>(*fileSize_), SA_STREAM_HEADER_SIZE);
        }
        if (readAhead_ == ReadAheadUse::Always && fileSize_ && *fileSize_ > kReadAheadFrom) {
            ahead_ = std::make_unique<ReadAhead>(file_, kBufferSize, 0, ReadAhead::DefaultReaders(),
                                                 findStartCodes_);
            capacity_ = 0;
        } else {
            buffer_.reset(new std::uint8_t[capacity_]);
            view_ = {buffer_.get(), capacity_};
        }
        if (!Fill(sizeof streamHeader_)) {
            if (Buffered() == 0) Fail(0, "empty file: no stream header");
            Fail(0, "stream header cut short: " + std::to_string(Buffered()) + " of " +
                        std::to_string(SA_STREAM_HEADER_SIZE) + " bytes");
        }
    } catch (...) {
        // No destructor runs for a constructor that throws.
        ahead_.reset();
        CloseInput(input_);
        file_ = nullptr;
        throw;
    }
    std::memcpy(streamHeader_, view_.data(), sizeof streamHeader_);
    begin_ = sizeof streamHeader_;
    word2_ = StreamHeaderValues(streamHeader_).uiWord2;
}

StreamReader::~StreamReader() {
    ahead_.reset();  // its thread reads the file
    CloseInput(input_);
}

bool StreamReader::Next() {
    for (;;) {
        const std::uint64_t offset = Position();
        FrameHeader header;
        std::string problem;
        if (!Fill(SA_FRAME_HEADER_SIZE)) {
            if (Buffered() == 0) return false;
            problem = "frame header cut short: " + std::to_string(Buffered()) + " of " +
                      std::to_string(SA_FRAME_HEADER_SIZE) + " bytes";
        } else {
            header = framebuild::DecodeFrameHeader(Buffer().subspan(begin_, SA_FRAME_HEADER_SIZE));
            problem = FrameHeaderProblem(header);
            if (!problem.empty()) {
                problem = "invalid frame header: " + problem;
            } else if (!Fill(header.frameLen)) {
                problem = "frame runs past the end of the file: uiFrameLen " +
                          std::to_string(header.frameLen) + " but only " +
                          std::to_string(Buffered()) + " bytes are left from its start";
            } else if (resync_ && !header.Encrypted() &&
                       !resync::StartsWithStartCode(
                           Buffer().subspan(begin_ + SA_FRAME_HEADER_SIZE, header.dataLen))) {
                problem = "frame data does not begin with a start code";
            }
        }
        if (problem.empty() && resync_) {
            if (const std::optional<std::size_t> cut = CutByJoinedRecording(header)) {
                SkipCutFrame(offset, *cut);
                continue;
            }
        }
        if (problem.empty()) {
            frame_ = Buffer().subspan(begin_, header.frameLen);
            begin_ += header.frameLen;
            header_ = header;
            frameOffset_ = offset;
            ++frameCount_;
            last_ = resync::LastFrame{header.frameId, header.absTime};
            return true;
        }
        if (!resync_) FailFrame(offset, FrameName(frameCount_) + ": " + problem);
        Resync(offset, problem);
    }
}

std::optional<std::size_t> StreamReader::CutByJoinedRecording(const FrameHeader& header) {
    const std::size_t length = header.frameLen;
    Fill(length + SA_FRAME_HEADER_SIZE);
    const std::span<const std::uint8_t> after = Pending().subspan(length);
    // Followed by a frame, a stream header, or the end of the file: whole.
    if (after.empty()) return std::nullopt;
    if (after.size() >= SA_FRAME_HEADER_SIZE &&
        IsValidFrameHeader(framebuild::DecodeFrameHeader(after))) {
        return std::nullopt;
    }
    constexpr std::size_t kValues = 6;
    if (after.size() >= kValues &&
        std::equal(after.begin(), after.begin() + kValues, streamHeader_)) {
        return std::nullopt;
    }
    // Else the frame may have been cut short by a second recording appended
    // to the file: its stream header, then a frame, beginning inside this
    // frame.
    for (std::size_t at = SA_FRAME_HEADER_SIZE; at < length; ++at) {
        const std::span<const std::uint8_t> bytes = Pending();
        const void* first = std::memchr(bytes.data() + at, streamHeader_[0], length - at);
        if (first == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - bytes.data());
        if (bytes.size() - at < kValues) break;
        if (!std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + kValues), streamHeader_)) {
            continue;
        }
        resync::Verdict joined;
        while ((joined = resync::CheckJoinedStreamHeader(
                    Pending().subspan(at), atEnd_, StreamHeader())) == resync::Verdict::NeedMore) {
            Fill(Buffered() + 1);
        }
        if (joined == resync::Verdict::Frame) return at;
    }
    return std::nullopt;
}

void StreamReader::SkipCutFrame(std::uint64_t offset, std::size_t cut) {
    const std::uint64_t length = cut + SA_STREAM_HEADER_SIZE;
    skipped_.push_back({offset, length,
                        FrameName(frameCount_) + " cut short after " + std::to_string(cut) +
                            " bytes by the stream header of a second recording at offset " +
                            std::to_string(offset + cut),
                        true});
    ++skippedRanges_;
    skippedBytes_ += length;
    begin_ += static_cast<std::size_t>(length);
    last_.reset();
}

std::vector<framebuild::NalUnit> StreamReader::NalUnitsOf(
    std::span<const std::uint8_t> data) const {
    // Only of data that lies in the piece's new bytes whole: a frame begun
    // in the piece before had its start copied into the tail.
    const std::less<const std::uint8_t*> before;
    if (startCodes_ && !data.empty() && !before(data.data(), view_.data() + startCodes_->base) &&
        !before(view_.data() + view_.size(), data.data() + data.size())) {
        const auto from = static_cast<std::size_t>(data.data() - view_.data()) - startCodes_->base;
        const std::span<const std::size_t> ends = startCodes_->ends;
        const auto first = std::lower_bound(ends.begin(), ends.end(), from + 2);
        const auto last = std::lower_bound(first, ends.end(), from + data.size());
        return framebuild::NalUnitsAt(data, {first, last}, from);
    }
    return framebuild::SplitNalUnits(data);
}

std::vector<SkippedRange> StreamReader::TakeSkipped() { return std::exchange(skipped_, {}); }

void StreamReader::Resync(std::uint64_t offset, const std::string& problem) {
    using resync::Verdict;
    // A second recording joined on: its stream header, then its frames,
    // which need not continue this recording's.
    Verdict joined;
    while ((joined = resync::CheckJoinedStreamHeader(Pending(), atEnd_, StreamHeader())) ==
           Verdict::NeedMore) {
        Fill(Buffered() + 1);
    }
    std::string reason = problem;
    bool secondRecording = joined == Verdict::Frame;
    if (secondRecording) {
        begin_ += SA_STREAM_HEADER_SIZE;
        last_.reset();
        reason = "the stream header of a second recording";
    } else {
        ++begin_;  // no frame begins at the damaged place
        for (;;) {
            const resync::SearchResult found =
                resync::FindFrame(Pending(), atEnd_, last_, Position() - offset, StreamHeader());
            begin_ += found.position;
            if (found.joined) {
                last_.reset();
                secondRecording = true;
                reason += "; a second recording's stream header at offset " +
                          std::to_string(Position() - SA_STREAM_HEADER_SIZE);
            }
            if (found.verdict != Verdict::NeedMore) break;
            Fill(Buffered() + 1);
        }
    }
    const std::uint64_t length = Position() - offset;
    skipped_.push_back({offset, length, reason, secondRecording});
    ++skippedRanges_;
    skippedBytes_ += length;
}

bool StreamReader::Fill(std::size_t size) {
    while (Buffered() < size && !atEnd_) {
        if (ahead_) {
            // As without read-ahead: no more than kBufferSize is ever held.
            if (Buffered() >= kBufferSize) {
                atEnd_ = true;
                break;
            }
            NextPiece();
            continue;
        }
        if (end_ == capacity_ && StartReadAheadForSmallFrames()) continue;
        if (end_ == capacity_) MakeRoom(size);
        // As much as there is room for: one large read from a file, what is
        // there from a pipe.
        const std::ptrdiff_t got =
            platform::ReadSome(file_, buffer_.get() + end_, capacity_ - end_);
        if (platform::Interrupted()) throw InterruptedError();
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
        } else if (got == 0) {
            atEnd_ = true;
        } else if (errno != EINTR) {
            Fail(bufferOffset_ + end_, std::string("read failed: ") + std::strerror(errno));
        }
    }
    return Buffered() >= size;
}

void StreamReader::MakeRoom(std::size_t size) {
    if (begin_ > 0) {
        // What is left moves to the front; the frame handed out before is
        // no longer needed.
        std::memmove(buffer_.get(), buffer_.get() + begin_, Buffered());
        bufferOffset_ += begin_;
        end_ -= begin_;
        begin_ = 0;
        return;
    }
    // Full with the start of one frame: only a file that grew since it was
    // opened gets here, the buffer having been made as large as the file.
    const std::size_t grown = std::min(kBufferSize, std::max(size, 2 * capacity_));
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
    std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
    view_ = {buffer_.get(), capacity_};
}

bool StreamReader::StartReadAheadForSmallFrames() {
    if (readAhead_ != ReadAheadUse::SmallFrames) return false;
    readAhead_ = ReadAheadUse::Never;
    const std::uint64_t readSoFar = bufferOffset_ + end_;
    if (!fileSize_ || *fileSize_ < readSoFar + kReadAheadFrom || frameCount_ == 0) return false;
    if ((Position() - SA_STREAM_HEADER_SIZE) / frameCount_ >= kSmallFrame) return false;
    // The thread reads on from where the file is; what is buffered and not
    // handed out becomes the tail in front of its first piece.
    ahead_ = std::make_unique<ReadAhead>(file_, kBufferSize, readSoFar, ReadAhead::DefaultReaders(),
                                         findStartCodes_);
    NextPiece();
    buffer_.reset();
    return true;
}

void StreamReader::NextPiece() {
    const std::span<std::uint8_t> tail = view_.subspan(begin_, Buffered());
    const std::span<std::uint8_t> next = ahead_->Next(tail);
    bufferOffset_ += begin_;
    view_ = next;
    begin_ = 0;
    end_ = next.size();
    capacity_ = next.size();
    startCodes_.reset();
    if (next.size() > tail.size()) {
        startCodes_ = ahead_->StartCodesFound();
        return;
    }
    if (ahead_->Error() != 0) {
        Fail(bufferOffset_ + end_, std::string("read failed: ") + std::strerror(ahead_->Error()));
    }
    atEnd_ = true;
}

void StreamReader::Fail(std::uint64_t offset, const std::string& detail) const {
    throw InputError(path_, offset, detail);
}

void StreamReader::FailFrame(std::uint64_t offset, const std::string& detail) const {
    const bool codecCode =
        word2_ == SA_VIDEO_H264 || word2_ == SA_VIDEO_H264_ALT || word2_ == SA_VIDEO_H265;
    if (frameCount_ > 0 || codecCode) Fail(offset, detail);
    // Random bytes read as a stream header: say so rather than leave the
    // user puzzling over frame fields.
    Fail(offset, detail + " (the stream header's word2 " + std::to_string(word2_) +
                     " is no codec code 21, 22 or 23 and no frame follows it: not a stream file?)");
}

}  // namespace fstool
