#include "reading/resync.h"

#include <algorithm>
#include <cstring>

#include "framescope.h"

namespace fstool::resync {

namespace {

// uiFrameLen and uiDataLen are at most 0x300000, so the top byte of each
// (header bytes 7 and 23) is zero in every valid header: a quick test that
// rejects almost every position of random bytes.
constexpr std::size_t kFrameLenTopByte = 7;
constexpr std::size_t kDataLenTopByte = 23;
constexpr std::size_t kFrameLenOffset = 4;
// The stream header's three 16-bit values.
constexpr std::size_t kStreamValues = 6;

std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The first byte at or after `from` that is not zero; bytes.size() if none.
std::size_t FirstNonZero(std::span<const std::uint8_t> bytes, std::size_t from) {
    std::size_t i = from;
    // Eight bytes at a time through long runs of zeros.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (word != 0) break;
    }
    while (i < bytes.size() && bytes[i] == 0) ++i;
    return i;
}

// A header by the rule at the start of `bytes`, or why not.
std::optional<FrameHeader> HeaderAt(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < SA_FRAME_HEADER_SIZE) return std::nullopt;
    if (bytes[kFrameLenTopByte] != 0 || bytes[kDataLenTopByte] != 0) return std::nullopt;
    const FrameHeader header = framebuild::DecodeFrameHeader(bytes);
    if (!IsValidFrameHeader(header)) return std::nullopt;
    return header;
}

// An encrypted frame that continues the last one: its data cannot be
// checked without the key, so a header by the rule must follow it.
Verdict CheckEncryptedFollower(std::span<const std::uint8_t> after, bool atEnd) {
    if (after.size() >= SA_FRAME_HEADER_SIZE) {
        return HeaderAt(after) ? Verdict::Frame : Verdict::NotFrame;
    }
    return atEnd ? Verdict::Frame : Verdict::NeedMore;
}

}  // namespace

bool StartsWithStartCode(std::span<const std::uint8_t> data) {
    if (data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

Break BreakOf(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped) {
    const std::uint32_t step = header.frameId - last.frameId;  // modulo 2^32
    const std::uint64_t maxStep = std::uint64_t{kIdStepMargin} + skipped / SA_FRAME_HEADER_SIZE;
    if (step == 0) return Break::IdRepeated;
    if (step > maxStep) return step > 0x80000000u ? Break::IdRestart : Break::IdJump;
    const std::int64_t dt = std::int64_t{header.absTime} - std::int64_t{last.time};
    if (dt < -kTimeBackSeconds) return Break::TimeBack;
    if (dt > kTimeAheadSeconds) return Break::TimeAhead;
    return Break::None;
}

bool Continues(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped) {
    return BreakOf(last, header, skipped) == Break::None;
}

const char* BreakName(Break kind) {
    switch (kind) {
        case Break::None:
            return "none";
        case Break::IdRepeated:
            return "id repeated";
        case Break::IdRestart:
            return "ids restart";
        case Break::IdJump:
            return "id jump";
        case Break::TimeAhead:
            return "time ahead";
        case Break::TimeBack:
            return "time back";
    }
    return "?";
}

Verdict CheckFrame(std::span<const std::uint8_t> bytes, bool atEnd) {
    if (bytes.size() < SA_FRAME_HEADER_SIZE) return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    const std::optional<FrameHeader> header = HeaderAt(bytes);
    if (!header) return Verdict::NotFrame;
    if (bytes.size() < header->frameLen) return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    if (header->Encrypted()) return Verdict::Frame;
    return StartsWithStartCode(bytes.subspan(SA_FRAME_HEADER_SIZE, header->dataLen))
               ? Verdict::Frame
               : Verdict::NotFrame;
}

Verdict CheckFollower(std::span<const std::uint8_t> after, bool atEnd,
                      std::span<const std::uint8_t> streamHeader) {
    if (after.empty()) return atEnd ? Verdict::Frame : Verdict::NeedMore;
    const Verdict frame = CheckFrame(after, atEnd);
    if (frame != Verdict::NotFrame) return frame;
    // The last frame of a file cut short: its header, and the start of its
    // data as far as the file goes.
    if (atEnd) {
        if (const std::optional<FrameHeader> header = HeaderAt(after)) {
            const std::span<const std::uint8_t> data = after.subspan(SA_FRAME_HEADER_SIZE);
            if (after.size() < header->frameLen &&
                (header->Encrypted() || StartsWithStartCode(data))) {
                return Verdict::Frame;
            }
        }
    }
    if (after.size() < SA_STREAM_HEADER_SIZE) return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    if (IsStreamHeader(after, streamHeader)) {
        return CheckFrame(after.subspan(SA_STREAM_HEADER_SIZE), atEnd);
    }
    return Verdict::NotFrame;
}

Verdict CheckCandidate(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skipped,
                       std::span<const std::uint8_t> streamHeader) {
    const Verdict frame = CheckFrame(bytes, atEnd);
    if (frame != Verdict::Frame) return frame;
    const FrameHeader header = framebuild::DecodeFrameHeader(bytes);
    const std::span<const std::uint8_t> after = bytes.subspan(header.frameLen);
    if (last && Continues(*last, header, skipped)) {
        return header.Encrypted() ? CheckEncryptedFollower(after, atEnd) : Verdict::Frame;
    }
    // A stray frame (of another recording, an old one left in the garbage)
    // right before the frame that continues the last one is passed over:
    // the search finds that one next. Where the last frame ended, no
    // garbage is in sight: a whole frame there is one of this file, however
    // its id came about.
    if (last && skipped > 0) {
        if (const std::optional<FrameHeader> next = HeaderAt(after)) {
            if (Continues(*last, *next, skipped + header.frameLen)) return Verdict::NotFrame;
        }
    }
    return CheckFollower(after, atEnd, streamHeader);
}

bool IsStreamHeader(std::span<const std::uint8_t> header88,
                    std::span<const std::uint8_t> fileHeader) {
    if (header88.size() < SA_STREAM_HEADER_SIZE) return false;
    if (fileHeader.size() >= kStreamValues &&
        std::equal(header88.begin(), header88.begin() + kStreamValues, fileHeader.begin())) {
        return true;
    }
    const std::uint16_t code = LoadLe16(header88.data() + 2);
    const bool codec = code == SA_VIDEO_H264 || code == SA_VIDEO_H264_ALT || code == SA_VIDEO_H265;
    if (!codec) return false;
    return fileHeader.size() < kStreamValues ||
           LoadLe16(header88.data()) == LoadLe16(fileHeader.data());
}

Verdict CheckJoinedStreamHeader(std::span<const std::uint8_t> bytes, bool atEnd,
                                std::span<const std::uint8_t> fileHeader) {
    if (bytes.size() < SA_STREAM_HEADER_SIZE) {
        return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    }
    if (!IsStreamHeader(bytes, fileHeader)) return Verdict::NotFrame;
    // The stream header vouches for the frame after it as the last frame
    // would.
    const std::span<const std::uint8_t> frame = bytes.subspan(SA_STREAM_HEADER_SIZE);
    const Verdict verdict = CheckFrame(frame, atEnd);
    if (verdict != Verdict::Frame) return verdict;
    const FrameHeader header = framebuild::DecodeFrameHeader(frame);
    return header.Encrypted() ? CheckEncryptedFollower(frame.subspan(header.frameLen), atEnd)
                              : Verdict::Frame;
}

SearchResult FindFrame(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skippedBefore,
                       std::span<const std::uint8_t> streamHeader, bool lookForStreamHeaders) {
    const std::size_t size = bytes.size();
    std::size_t p = 0;
    for (;;) {
        if (size - p < SA_FRAME_HEADER_SIZE) {
            return atEnd ? SearchResult{Verdict::NotFrame, size, false}
                         : SearchResult{Verdict::NeedMore, p, false};
        }
        // The next position whose uiFrameLen has a zero top byte (memchr is
        // the C library's vectorised search); p + 7 < size here.
        const void* zero =
            std::memchr(bytes.data() + p + kFrameLenTopByte, 0, size - p - kFrameLenTopByte);
        if (zero == nullptr) {
            p = size - kFrameLenTopByte;  // no position before it can be a header
            continue;
        }
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes.data()) -
            kFrameLenTopByte;
        if (size - p < SA_FRAME_HEADER_SIZE) continue;
        if (LoadLe32(bytes.data() + p + kFrameLenOffset) < SA_FRAME_HEADER_SIZE) {
            // uiFrameLen is at least 32, so one of its three low bytes is
            // not zero: past a run of zeros from byte 4 on, no position
            // before the run's end less 6 can hold a header.
            const std::size_t nonZero = FirstNonZero(bytes, p + kFrameLenOffset);
            const std::size_t next =
                nonZero - p > kFrameLenTopByte - 1 ? nonZero - (kFrameLenTopByte - 1) : p + 1;
            p = std::max(p + 1, next);
            continue;
        }
        const std::span<const std::uint8_t> here = bytes.subspan(p);
        // A frame after a second recording's stream header begins that
        // recording, whatever the frames before it held.
        if (lookForStreamHeaders && p >= SA_STREAM_HEADER_SIZE) {
            const std::size_t head = p - SA_STREAM_HEADER_SIZE;
            switch (CheckJoinedStreamHeader(bytes.subspan(head), atEnd, streamHeader)) {
                case Verdict::Frame:
                    return {Verdict::Frame, p, true};
                case Verdict::NeedMore:
                    // The stream header must stay in the bytes searched.
                    return {Verdict::NeedMore, head, false};
                case Verdict::NotFrame:
                    break;
            }
        }
        const Verdict verdict = CheckCandidate(here, atEnd, last, skippedBefore + p, streamHeader);
        if (verdict != Verdict::NotFrame) return {verdict, p, false};
        ++p;
    }
}

}  // namespace fstool::resync
