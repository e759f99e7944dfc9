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

std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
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

}  // namespace

bool StartsWithStartCode(std::span<const std::uint8_t> data) {
    if (data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

bool Continues(const LastFrame& last, const FrameHeader& header, std::uint64_t skipped) {
    const std::uint32_t step = header.frameId - last.frameId;  // modulo 2^32
    const std::uint64_t maxStep = std::uint64_t{kIdStepMargin} + skipped / SA_FRAME_HEADER_SIZE;
    if (step == 0 || step > maxStep) return false;
    const std::int64_t dt = std::int64_t{header.absTime} - std::int64_t{last.time};
    return dt >= -kTimeBackSeconds && dt <= kTimeAheadSeconds;
}

Verdict CheckCandidate(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skipped) {
    if (bytes.size() < SA_FRAME_HEADER_SIZE) return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    if (bytes[kFrameLenTopByte] != 0 || bytes[kDataLenTopByte] != 0) return Verdict::NotFrame;
    const FrameHeader header = framebuild::DecodeFrameHeader(bytes);
    if (!IsValidFrameHeader(header)) return Verdict::NotFrame;
    if (last && !Continues(*last, header, skipped)) return Verdict::NotFrame;
    if (bytes.size() < header.frameLen) return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    if (!header.Encrypted()) {
        return StartsWithStartCode(bytes.subspan(SA_FRAME_HEADER_SIZE, header.dataLen))
                   ? Verdict::Frame
                   : Verdict::NotFrame;
    }
    const std::span<const std::uint8_t> after = bytes.subspan(header.frameLen);
    if (after.size() >= SA_FRAME_HEADER_SIZE) {
        return IsValidFrameHeader(framebuild::DecodeFrameHeader(after)) ? Verdict::Frame
                                                                        : Verdict::NotFrame;
    }
    return atEnd ? Verdict::Frame : Verdict::NeedMore;
}

Verdict CheckJoinedStreamHeader(std::span<const std::uint8_t> bytes, bool atEnd,
                                std::span<const std::uint8_t> streamHeader) {
    constexpr std::size_t kValues = 6;
    if (bytes.size() < SA_STREAM_HEADER_SIZE) {
        return atEnd ? Verdict::NotFrame : Verdict::NeedMore;
    }
    if (!std::equal(bytes.begin(), bytes.begin() + kValues, streamHeader.begin())) {
        return Verdict::NotFrame;
    }
    return CheckCandidate(bytes.subspan(SA_STREAM_HEADER_SIZE), atEnd, std::nullopt, 0);
}

SearchResult FindFrame(std::span<const std::uint8_t> bytes, bool atEnd,
                       const std::optional<LastFrame>& last, std::uint64_t skippedBefore,
                       std::span<const std::uint8_t> streamHeader) {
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
        const Verdict verdict = CheckCandidate(bytes.subspan(p), atEnd, last, skippedBefore + p);
        if (verdict != Verdict::NotFrame) return {verdict, p, false};
        if (last && !streamHeader.empty() && p >= SA_STREAM_HEADER_SIZE) {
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
        ++p;
    }
}

}  // namespace fstool::resync
