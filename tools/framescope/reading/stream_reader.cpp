#include "reading/stream_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "cli/errors.h"
#include "os/cache_hint.h"
#include "os/platform.h"
#include "reading/input_file.h"
#include "reading/library_calls.h"
#include "video/codec_detect.h"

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
            buffer_ = ReadBuffer(capacity_);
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
    std::memcpy(fileHeader_, streamHeader_, sizeof fileHeader_);
    word2_ = StreamHeaderValues(streamHeader_).uiWord2;
    if (resync_ && !StreamHeaderHolds()) {
        // The file begins inside a frame: its first bytes are searched like
        // any damage, and the stream header is made from the frames' data.
        headerLost_ = true;
        dataCodec_ = FindCodecOfData();
        std::memset(streamHeader_, 0, sizeof streamHeader_);
        if (dataCodec_) {
            streamHeader_[2] = static_cast<std::uint8_t>(
                *dataCodec_ == framebuild::Codec::H265 ? SA_VIDEO_H265 : SA_VIDEO_H264);
        }
        word2_ = streamHeader_[2];
        lastEnd_ = 0;
        return;
    }
    begin_ = sizeof streamHeader_;
    lastEnd_ = begin_;
}

bool StreamReader::StreamHeaderHolds() {
    const std::uint32_t code = word2_;
    if (code == SA_VIDEO_H264 || code == SA_VIDEO_H264_ALT || code == SA_VIDEO_H265) return true;
    if (!Fill(SA_STREAM_HEADER_SIZE + SA_FRAME_HEADER_SIZE))
        return Buffered() == SA_STREAM_HEADER_SIZE;
    const FrameHeader first =
        framebuild::DecodeFrameHeader(Pending().subspan(SA_STREAM_HEADER_SIZE));
    if (!IsValidFrameHeader(first)) return false;
    Fill(SA_STREAM_HEADER_SIZE + first.frameLen);
    return resync::CheckFrame(Pending().subspan(SA_STREAM_HEADER_SIZE), atEnd_) ==
           resync::Verdict::Frame;
}

std::optional<framebuild::Codec> StreamReader::FindCodecOfData() {
    constexpr std::size_t kLookAt = 4u << 20;
    Fill(kLookAt);
    const std::span<const std::uint8_t> bytes = Pending();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const resync::SearchResult found =
            resync::FindFrame(bytes.subspan(at), atEnd_, std::nullopt, 0);
        if (found.verdict != resync::Verdict::Frame) return std::nullopt;
        at += found.position;
        // From there, frame after frame.
        while (resync::CheckFrame(bytes.subspan(at), atEnd_) == resync::Verdict::Frame) {
            const FrameHeader header = framebuild::DecodeFrameHeader(bytes.subspan(at));
            const std::span<const std::uint8_t> data =
                bytes.subspan(at + SA_FRAME_HEADER_SIZE, header.dataLen);
            if (const std::optional<DetectedCodec> codec = DetectCodec(data)) return codec->codec;
            at += header.frameLen;
        }
        ++at;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> StreamReader::FileHeader() const {
    if (headerLost_) return {};
    return fileHeader_;
}

StreamReader::~StreamReader() {
    ahead_.reset();  // its thread reads the file
    CloseInput(input_);
}

bool StreamReader::Next() {
    break_.reset();
    segmentStarted_ = false;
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
        const std::uint64_t skipped = offset - lastEnd_;
        const resync::Break kind = last_ && problem.empty()
                                       ? resync::BreakOf(*last_, header, skipped)
                                       : resync::Break::None;
        if (problem.empty() && resync_) {
            if (const std::optional<std::size_t> cut = CutByJoinedRecording(header)) {
                SkipCutFrame(offset, *cut);
                continue;
            }
            // A frame that breaks with the one before is taken on the word
            // of the frame after it, not on its own.
            if (kind != resync::Break::None && !Confirmed(header, skipped)) {
                problem = std::string("frame ") + resync::BreakName(kind) + " (id " +
                          std::to_string(last_->frameId) + " to " + std::to_string(header.frameId) +
                          ", time " + std::to_string(last_->time) + " to " +
                          std::to_string(header.absTime) + ") that no frame after it confirms";
            }
        }
        if (problem.empty()) {
            frame_ = Buffer().subspan(begin_, header.frameLen);
            begin_ += header.frameLen;
            PrefetchAhead();
            header_ = header;
            frameOffset_ = offset;
            if (kind != resync::Break::None) {
                break_ = Discontinuity{frameCount_,    kind,        last_->frameId,
                                       header.frameId, last_->time, header.absTime};
                ++discontinuities_;
            }
            ++frameCount_;
            last_ = resync::LastFrame{header.frameId, header.absTime};
            lastEnd_ = Position();
            if (nextSegment_) {
                constexpr std::size_t kValues = 6;
                segmentValuesChanged_ =
                    headerLost_ || !std::equal(nextSegment_->begin(),
                                               nextSegment_->begin() + kValues, streamHeader_);
                std::copy(nextSegment_->begin(), nextSegment_->end(), streamHeader_);
                word2_ = StreamHeaderValues(streamHeader_).uiWord2;
                nextSegment_.reset();
                headerLost_ = false;
                dataCodec_.reset();
                segmentStarted_ = true;
                ++segments_;
            }
            return true;
        }
        if (!resync_) FailFrame(offset, FrameName(frameCount_) + ": " + problem);
        if (headerLost_ && frameCount_ == 0 && offset == 0) {
            problem = "no stream header (the file begins inside a frame): " + problem;
        }
        Resync(offset, problem);
    }
}

bool StreamReader::Confirmed(const FrameHeader& header, std::uint64_t skipped) {
    resync::Verdict verdict;
    while ((verdict = resync::CheckCandidate(Pending(), atEnd_, last_, skipped, FileHeader())) ==
           resync::Verdict::NeedMore) {
        Fill(Buffered() + 1);
    }
    if (verdict == resync::Verdict::Frame) return true;
    // Damage right after it: the first frame past the damage confirms it
    // when it continues it (a far-off id on a fake header, or one that a
    // flipped bit gave, is continued by nothing that follows).
    constexpr std::size_t kLookPast = 1u << 20;
    Fill(header.frameLen + kLookPast);
    const std::span<const std::uint8_t> after = Pending().subspan(header.frameLen);
    const resync::LastFrame candidate{header.frameId, header.absTime};
    const resync::SearchResult found =
        resync::FindFrame(after, atEnd_, candidate, 0, FileHeader(), true);
    if (found.verdict != resync::Verdict::Frame || found.joined) return false;
    return resync::Continues(
        candidate, framebuild::DecodeFrameHeader(after.subspan(found.position)), found.position);
}

void StreamReader::StartSegment(std::span<const std::uint8_t> header) {
    nextSegment_.emplace(header.begin(), header.begin() + SA_STREAM_HEADER_SIZE);
    last_.reset();
}

void StreamReader::AddSkipped(std::uint64_t offset, std::uint64_t length, std::string reason,
                              bool secondRecording) {
    skipped_.push_back({offset, length, std::move(reason), secondRecording});
    ++skippedRanges_;
    skippedBytes_ += length;
}

std::optional<std::size_t> StreamReader::CutByJoinedRecording(const FrameHeader& header) {
    const std::size_t length = header.frameLen;
    Fill(length + SA_STREAM_HEADER_SIZE);
    const std::span<const std::uint8_t> after = Pending().subspan(length);
    // Followed by a frame, a stream header, or the end of the file: whole.
    if (after.empty()) return std::nullopt;
    if (after.size() >= SA_FRAME_HEADER_SIZE &&
        IsValidFrameHeader(framebuild::DecodeFrameHeader(after))) {
        return std::nullopt;
    }
    if (resync::IsStreamHeader(after, FileHeader())) return std::nullopt;
    // Else the frame may have been cut short by a second recording appended
    // to the file: its stream header, then a frame, beginning inside this
    // frame. A stream header names a codec in word2 (its high byte 0) or
    // repeats the file's values.
    for (std::size_t at = SA_FRAME_HEADER_SIZE; at < length; ++at) {
        const std::span<const std::uint8_t> bytes = Pending();
        if (bytes.size() - at < SA_STREAM_HEADER_SIZE) break;
        if (bytes[at + 3] != 0 && (headerLost_ || bytes[at] != fileHeader_[0])) continue;
        if (!resync::IsStreamHeader(bytes.subspan(at), FileHeader())) continue;
        resync::Verdict joined;
        while ((joined = resync::CheckJoinedStreamHeader(
                    Pending().subspan(at), atEnd_, FileHeader())) == resync::Verdict::NeedMore) {
            Fill(Buffered() + 1);
        }
        if (joined == resync::Verdict::Frame) return at;
    }
    return std::nullopt;
}

void StreamReader::SkipCutFrame(std::uint64_t offset, std::size_t cut) {
    const std::uint64_t length = cut + SA_STREAM_HEADER_SIZE;
    AddSkipped(offset, length,
               FrameName(frameCount_) + " cut short after " + std::to_string(cut) +
                   " bytes by the stream header of a second recording at offset " +
                   std::to_string(offset + cut),
               true);
    StartSegment(Pending().subspan(cut));
    begin_ += static_cast<std::size_t>(length);
}

void StreamReader::PrefetchAhead() {
    // Another thread read these bytes in: their first touch would wait on
    // that core's cache.
    if (Buffered() >= SA_FRAME_HEADER_SIZE) platform::PrefetchForReading(view_.data() + begin_);
}

std::vector<framebuild::NalUnit> StreamReader::NalUnitsOf(
    std::span<const std::uint8_t> data) const {
    std::vector<framebuild::NalUnit> nals;
    NalUnitsOf(data, nals);
    return nals;
}

void StreamReader::NalUnitsOf(std::span<const std::uint8_t> data,
                              std::vector<framebuild::NalUnit>& nals) const {
    // Only of data that lies in the piece's new bytes whole: a frame begun
    // in the piece before had its start copied into the tail.
    const std::less<const std::uint8_t*> before;
    if (startCodes_ && !data.empty() && !before(data.data(), view_.data() + startCodes_->base) &&
        !before(view_.data() + view_.size(), data.data() + data.size())) {
        const auto from = static_cast<std::size_t>(data.data() - view_.data()) - startCodes_->base;
        const std::span<const std::size_t> ends = startCodes_->ends;
        // The frames come in order: their start codes are found on from
        // where the last frame's ended (searched for data before that).
        std::size_t first = nalCursor_;
        if (first > ends.size() || (first > 0 && ends[first - 1] >= from + 2)) {
            first = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), from + 2) -
                                             ends.begin());
        }
        while (first < ends.size() && ends[first] < from + 2) ++first;
        std::size_t last = first;
        while (last < ends.size() && ends[last] < from + data.size()) ++last;
        nalCursor_ = last;
        framebuild::NalUnitsAt(data, ends.subspan(first, last - first), from, nals);
        return;
    }
    nals = framebuild::SplitNalUnits(data);
}

void StreamReader::SetFrameRelease(FrameRelease release) {
    release_ = std::move(release);
    keepPieceBefore_ = static_cast<bool>(release_);
    if (ahead_ && keepPieceBefore_) ahead_->KeepPieceBefore();
}

std::vector<SkippedRange> StreamReader::TakeSkipped() { return std::exchange(skipped_, {}); }

void StreamReader::Resync(std::uint64_t offset, const std::string& problem) {
    using resync::Verdict;
    // A second recording joined on: its stream header, then its frames,
    // which need not continue this recording's.
    Verdict joined;
    while ((joined = resync::CheckJoinedStreamHeader(Pending(), atEnd_, FileHeader())) ==
           Verdict::NeedMore) {
        Fill(Buffered() + 1);
    }
    std::string reason = problem;
    bool secondRecording = joined == Verdict::Frame;
    if (secondRecording) {
        StartSegment(Pending());
        begin_ += SA_STREAM_HEADER_SIZE;
        reason = "the stream header of a second recording";
    } else {
        ++begin_;  // no frame begins at the damaged place
        for (;;) {
            const resync::SearchResult found = resync::FindFrame(
                Pending(), atEnd_, last_, Position() - lastEnd_, FileHeader(), true);
            begin_ += found.position;
            if (found.joined) {
                StartSegment(view_.subspan(begin_ - SA_STREAM_HEADER_SIZE, SA_STREAM_HEADER_SIZE));
                secondRecording = true;
                reason += "; a second recording's stream header at offset " +
                          std::to_string(Position() - SA_STREAM_HEADER_SIZE);
            }
            if (found.verdict != Verdict::NeedMore) break;
            Fill(Buffered() + 1);
        }
    }
    AddSkipped(offset, Position() - offset, reason, secondRecording);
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
    // Either way every frame handed out moves.
    if (release_) release_(generation_ + 1);
    ++generation_;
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
    ReadBuffer bigger(grown);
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
    if (keepPieceBefore_) ahead_->KeepPieceBefore();
    // The frames handed out from buffer_ go with it.
    if (release_) release_(generation_ + 1);
    NextPiece();
    buffer_.reset();
    return true;
}

void StreamReader::NextPiece() {
    // The piece before the one in view_ is given back (kept one piece
    // longer, the frames of this one stay).
    if (release_ && keepPieceBefore_) release_(generation_);
    ++generation_;
    const std::span<std::uint8_t> tail = view_.subspan(begin_, Buffered());
    const std::span<std::uint8_t> next = ahead_->Next(tail);
    bufferOffset_ += begin_;
    view_ = next;
    begin_ = 0;
    end_ = next.size();
    capacity_ = next.size();
    startCodes_.reset();
    nalCursor_ = 0;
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
