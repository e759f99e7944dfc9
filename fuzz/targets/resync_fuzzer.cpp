// Fuzz target of the tool's reader with resync on: the input is a stream
// file, damaged in any way.
//
// Read with resync, the file must never end in an error past its stream
// header, and the frames handed out and the ranges skipped must tile it
// exactly: in file order, without gaps or overlaps, from byte 88 to the end
// (from byte 0 when the first 88 bytes are no stream header). Every frame
// handed out has a header by the rule (checked apart from the tool's code),
// fits the file, and begins its data with a start code unless encrypted; a
// break is reported with the frame it comes before. The search itself must agree, position
// by position, with the plain loop over CheckCandidate that it speeds up. scripts/fuzz gives each
// input a short time limit: the search must stay linear in the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "cli/errors.h"
#include "frame_fields.h"
#include "fuzz_check.h"
#include "reading/resync.h"
#include "reading/stream_reader.h"
#include "scratch_file.h"

namespace {

namespace fz = fuzzsupport;
using fstool::resync::Verdict;

// Apart from the tool's code: 00 00 01 or 00 00 00 01.
bool StartsWithStartCode(std::span<const std::uint8_t> data) {
    const bool three = data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
    return three ||
           (data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// The search against its plain form, over the bytes after the stream
// header, with the first frame header's id and time as the frame to
// continue (when there are bytes for one).
void CheckSearch(std::span<const std::uint8_t> bytes) {
    std::optional<fstool::resync::LastFrame> last;
    if (bytes.size() >= fz::kFrameHeaderSize) {
        const fz::HeaderFields h = fz::ReadHeader(bytes.data());
        last = fstool::resync::LastFrame{h.frameId - 1, h.absTime};
    }
    for (const bool atEnd : {true, false}) {
        const fstool::resync::SearchResult found = fstool::resync::FindFrame(bytes, atEnd, last, 0);
        std::size_t p = 0;
        Verdict verdict = Verdict::NotFrame;
        for (; p < bytes.size(); ++p) {
            verdict = fstool::resync::CheckCandidate(bytes.subspan(p), atEnd, last, p);
            if (verdict != Verdict::NotFrame) break;
        }
        if (p == bytes.size()) verdict = atEnd ? Verdict::NotFrame : Verdict::NeedMore;
        if (verdict == Verdict::NeedMore) {
            // The search may decide more positions than the plain loop,
            // never fewer.
            FUZZ_CHECK(found.verdict == Verdict::NeedMore);
            FUZZ_CHECK(found.position >= p || p == bytes.size());
            // Known without more bytes: a uiFrameLen with a top byte that is
            // not zero, or whose three low bytes are zero (0, or 2^24 and
            // more), is no header's.
            for (std::size_t q = p; q < found.position; ++q) {
                const bool topByteTells = q + 7 < bytes.size() && bytes[q + 7] != 0;
                const bool lowBytesTell = q + 6 < bytes.size() && bytes[q + 4] == 0 &&
                                          bytes[q + 5] == 0 && bytes[q + 6] == 0;
                FUZZ_CHECK(topByteTells || lowBytesTell ||
                           fstool::resync::CheckCandidate(bytes.subspan(q), false, last, q) ==
                               Verdict::NotFrame);
            }
        } else {
            FUZZ_CHECK(found.verdict == verdict);
            FUZZ_CHECK(found.position == p);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (size >= fz::kStreamHeaderSize) CheckSearch(file.subspan(fz::kStreamHeaderSize));

    fz::WriteScratch(data, size);
    std::uint64_t covered = fz::kStreamHeaderSize;
    bool opened = false;
    try {
        fstool::StreamReader reader(fz::ScratchFile().string(), true);
        opened = true;
        if (reader.StreamHeaderLost()) covered = 0;
        const auto takeSkipped = [&] {
            for (const fstool::SkippedRange& range : reader.TakeSkipped()) {
                FUZZ_CHECK(range.offset == covered);
                FUZZ_CHECK(range.length > 0);
                FUZZ_CHECK(!range.reason.empty());
                covered += range.length;
            }
        };
        while (reader.Next()) {
            takeSkipped();
            FUZZ_CHECK(reader.FrameOffset() == covered);
            const std::span<const std::uint8_t> frame = reader.Frame();
            const fz::HeaderFields header = fz::ReadHeader(file.data() + covered);
            FUZZ_CHECK(fz::HeaderIsValid(header));
            FUZZ_CHECK(frame.size() == header.frameLen);
            FUZZ_CHECK(covered + frame.size() <= size);
            FUZZ_CHECK(std::equal(frame.begin(), frame.end(), file.begin() + covered));
            if ((header.flags & 3) != 2) {
                FUZZ_CHECK(StartsWithStartCode(file.subspan(covered + 32, header.dataLen)));
            }
            covered += frame.size();
            if (const auto& at = reader.BreakBefore()) {
                FUZZ_CHECK(at->frameIndex == reader.FrameIndex());
                FUZZ_CHECK(at->idAfter == header.frameId && at->timeAfter == header.absTime);
            }
        }
        takeSkipped();
    } catch (const fstool::InputError&) {
        // Only a file without a whole stream header may be refused.
        FUZZ_CHECK(!opened && size < fz::kStreamHeaderSize);
    }
    std::remove(fz::ScratchFile().string().c_str());
    if (opened) FUZZ_CHECK(covered == size);
    return 0;
}
