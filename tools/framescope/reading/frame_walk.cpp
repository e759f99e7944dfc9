/*
 * Drives a command's pass over a stream: Next hands out one frame at a time, decrypted where the
 * key allows it and matched against the selection. ReadFrame fills the single shared frame_,
 * Examine decides whether it is kept, and both update the counts that Finish turns into an error
 * or an exit code. An InputError from the reader ends the walk quietly and is thrown by Finish, so
 * a caller loops until Next returns false and then calls Finish. Skipped ranges gather on the side
 * until TakeSkipped or ReportSkipped collects them.
 */
#include "reading/frame_walk.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/errors.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/output_capture.h"
#include "output/time_format.h"
#include "reading/skipped_ranges.h"

namespace fstool {

std::span<const std::uint8_t> WalkedFrame::Data() const {
    return readable.empty() ? readable : FrameData(readable, header);
}

FrameWalk::FrameWalk(const WalkOptions& options, std::optional<Key> key)
    : options_(options),
      reader_(options.file, options.resync, options.readAhead, options.findStartCodes),
      reading_(std::move(key)),
      progress_(options.label, reader_.FileSize(), options.writesStandardOutput) {
    StreamSegment first;
    std::copy_n(reader_.StreamHeader().begin(), first.streamHeader.size(),
                first.streamHeader.begin());
    first.headerLost = reader_.StreamHeaderLost();
    segments_.push_back(first);
}

void FrameWalk::Start() {
    if (started_) return;
    started_ = true;
    // The frame read here stays in frame_, and pending_ makes Next use that one instead of reading
    // another. This lets Codec be asked for before the first Next without losing a frame.
    pending_ = ReadFrame();
    // The first frame may have begun a later segment (ReadFrame chose its
    // codec): then the file's has no frame to tell its codec.
    const bool inFirst = pending_ && frame_.segment == 0;
    ChooseSegmentCodec(segments_.front(),
                       inFirst ? frame_.Data() : std::span<const std::uint8_t>());
}

void FrameWalk::ChooseSegmentCodec(StreamSegment& segment, std::span<const std::uint8_t> data) {
    segment.codec = ChooseCodec(options_.codec, StreamHeaderValues(segment.streamHeader), data);
    // A stream header made from the frames' data tells what they told.
    if (segment.headerLost && segment.codec.source == "stream header") {
        segment.codec.source = "frame data";
    }
}

const CodecChoice& FrameWalk::Codec() {
    Start();
    return segments_[frame_.segment].codec;
}

const StreamSegment& FrameWalk::SegmentOf(std::size_t index) const {
    const auto after =
        std::upper_bound(segments_.begin(), segments_.end(), index,
                         [](std::size_t i, const StreamSegment& s) { return i < s.firstFrame; });
    // The last segment that begins at or before index. With segments from frames 0, 50 and 90,
    // index 60 finds 90 as the first later one and steps back to 50.
    return after == segments_.begin() ? segments_.front() : *(after - 1);
}

bool FrameWalk::Next() {
    if (!started_) Start();
    if (keyMismatch_) {
        KeyDoesNotFit("the first " + std::to_string(kKeyMismatchFrames) +
                      " encrypted frames all failed to decrypt");
    }
    for (;;) {
        if (pending_) {
            pending_ = false;
        } else if (!ReadFrame()) {
            ended_ = true;
            if (options_.skippedToStandardError) ReportSkipped();
            progress_.Finish();
            return false;
        }
        if (options_.skippedToStandardError) ReportSkipped();
        if (frame_.selected || options_.unselectedToo) return true;
    }
}

// Reads on to the next frame that is not skipped as damage, and looks at it.
bool FrameWalk::ReadFrame() {
    for (;;) {
        // FramesRead serves here as the index of the next frame, so with --frames :8 the walk
        // stops after eight frames without touching the ninth.
        if (ended_ || options_.selection.EndsBefore(reader_.FramesRead())) return false;
        try {
            if (!reader_.Next()) return false;
        } catch (const InputError& error) {
            // Kept for Finish rather than thrown, so the frames before the damage still reach the
            // command. Errors about the key come from outside this try and go straight to the
            // caller.
            damage_ = error;
            return false;
        }
        progress_.Update(reader_.Position());
        if (platform::Interrupted()) throw InterruptedError();
        ++counts_.read;
        frame_ = WalkedFrame();
        frame_.index = reader_.FrameIndex();
        frame_.offset = reader_.FrameOffset();
        frame_.header = reader_.Header();
        frame_.bytes = reader_.Frame();
        frame_.breakBefore = reader_.BreakBefore();
        frame_.segmentStarted = reader_.SegmentStarted();
        if (frame_.segmentStarted) {
            StreamSegment segment;
            segment.firstFrame = frame_.index;
            std::copy_n(reader_.StreamHeader().begin(), segment.streamHeader.size(),
                        segment.streamHeader.begin());
            segments_.push_back(segment);
        }
        frame_.segment = segments_.size() - 1;
        // Before the selection: not even decrypted; but the first frame's
        // data may tell the codec.
        bool kept = true;
        if (frame_.index < options_.selection.first && !options_.unselectedToo &&
            frame_.index > 0) {
            // NoKey here only means that decryption was not tried; it is set even if a key was
            // given, and the tallies by readability leave these frames out.
            frame_.selected = false;
            frame_.readability =
                frame_.header.Encrypted() ? Readability::NoKey : Readability::Clear;
        } else {
            kept = Examine();
        }
        if (frame_.segmentStarted) {
            // Done even when Examine withheld the frame, because the segment still needs a codec.
            // A clear frame before the selection has no readable bytes set, so its raw bytes are
            // used; an encrypted one that was not decrypted passes empty data.
            ChooseSegmentCodec(segments_.back(),
                               frame_.header.Encrypted() || !frame_.readable.empty()
                                   ? frame_.Data()
                                   : FrameData(frame_.bytes, frame_.header));
        }
        if (kept) return true;
    }
}

// Returns false for a frame that must not be handed out, which makes ReadFrame go on to the next.
// The order matters: the time has to be known before Selects, and the key's record up to date
// before a frame is judged damaged.
bool FrameWalk::Examine() {
    frame_.readable = reading_.Read(frame_.bytes, frame_.header, frame_.readability);
    frame_.timed = options_.frameTimes || options_.selection.ByTime();
    if (frame_.timed) {
        const std::span<const std::uint8_t> known =
            frame_.readable.empty() ? std::span<const std::uint8_t>(frame_.bytes) : frame_.readable;
        frame_.info = StreamInfoOf(reader_.StreamHeader(), known);
        // Encrypted bytes hold no time item that could be read.
        if (frame_.readable.empty()) frame_.info.uiAbsTime = frame_.header.absTime;
    }
    frame_.selected = options_.selection.Selects(frame_.index, frame_.Seconds());
    // These two cover frames that the time range turns away as well, since NothingSelected shows
    // them to explain why none matched. Frame 0 is examined even before the selection, hence the
    // index test.
    if (frame_.timed && frame_.index >= options_.selection.first) {
        if (!earliest_ || frame_.Seconds() < *earliest_) earliest_ = frame_.Seconds();
        if (!latest_ || frame_.Seconds() > *latest_) latest_ = frame_.Seconds();
    }

    if (frame_.readability == Readability::Decrypted) {
        ++keyDecrypted_;
        // The key fits: the frames it failed on before are damaged.
        for (const HeldFrame& held : unproven_) SkipAsDamage(held.index, held.offset, held.length);
        unproven_.clear();
    }
    if (frame_.readability == Readability::WrongKey) {
        ++keyFailed_;
        // Said at the next frame: the command sees this one first.
        keyMismatch_ =
            options_.keyMustFit && keyDecrypted_ == 0 && keyFailed_ == kKeyMismatchFrames;
    }
    if (frame_.readability == Readability::WrongKey && options_.resync && options_.keyMustFit) {
        if (KeyProven()) {
            // The key fits the frames before it: this one is damaged.
            SkipAsDamage(frame_.index, frame_.offset, frame_.header.frameLen);
            return false;
        }
        // Damaged if the key decrypts a later frame, else the key fits none:
        // handed out in neither case.
        if (keyMismatch_) {
            KeyDoesNotFit("the first " + std::to_string(kKeyMismatchFrames) +
                          " encrypted frames all failed to decrypt");
        }
        unproven_.push_back({frame_.index, frame_.offset, frame_.header.frameLen});
        return false;
    }
    // Frames withheld above never get here, so the four tallies add up to counts_.selected.
    if (!frame_.selected) return true;
    ++counts_.selected;
    switch (frame_.readability) {
        case Readability::Clear:
            ++counts_.clear;
            break;
        case Readability::Decrypted:
            ++counts_.decrypted;
            break;
        case Readability::NoKey:
            ++counts_.noKey;
            break;
        case Readability::WrongKey:
            ++counts_.wrongKey;
            break;
    }
    return true;
}

void FrameWalk::KeyDoesNotFit(const std::string& how) const {
    throw InputError(reader_.Path(), std::nullopt,
                     "the key does not fit this stream: " + how + options_.notWritten);
}

void FrameWalk::SkipAsDamage(std::size_t index, std::uint64_t offset, std::uint32_t length) {
    skipped_.push_back({offset, length,
                        "frame " + std::to_string(index) +
                            ": encrypted, and the key that decrypts the frames around it does "
                            "not decrypt it (damaged frame)"});
    ++counts_.damagedEncrypted;
    damagedBytes_ += length;
}

std::vector<SkippedRange> FrameWalk::TakeSkipped() {
    std::vector<SkippedRange> ranges = reader_.TakeSkipped();
    if (!skipped_.empty()) {
        // The frames skipped here come after the reader's ranges before them.
        ranges.insert(ranges.end(), std::make_move_iterator(skipped_.begin()),
                      std::make_move_iterator(skipped_.end()));
        skipped_.clear();
        // A held frame is recorded late: one at offset 1000 can follow a reader's range at 5000,
        // and sorting puts it first again. The order holds within one call only.
        std::stable_sort(
            ranges.begin(), ranges.end(),
            [](const SkippedRange& a, const SkippedRange& b) { return a.offset < b.offset; });
    }
    return ranges;
}

void FrameWalk::ReportSkipped() {
    for (const SkippedRange& range : TakeSkipped()) {
        WriteStandardError("framescope: " + reader_.Path() + ": " + SkippedLine(range) + "\n");
    }
}

void FrameWalk::NothingSelected() const {
    const FrameSelection& selection = options_.selection;
    std::string given = selection.given;
    if (selection.ByTime()) given += (given.empty() ? "" : " ") + selection.timeGiven;
    const bool toTheEnd = !selection.EndsBefore(reader_.FramesRead());
    std::string why;
    if (!selection.ByTime() || reader_.FramesRead() == 0) {
        // "--frames 9: the stream has 8 frames"
        why = "the stream has " + Plural(reader_.FramesRead(), "frame", "frames");
    } else if (!earliest_) {
        why = "no frame of the selection could be read";
    } else {
        why =
            (toTheEnd ? "the stream's frames are timed from " : "the frames read are timed from ") +
            IsoUtc(*earliest_) + " to " + IsoUtc(*latest_);
    }
    // A missing single frame reads "--frames 9: the stream has 8 frames", a range "--frames 9:12:
    // selects no frame: the stream has 8 frames".
    const char* selects = selection.OneFrame() && !selection.ByTime() ? "" : "selects no frame: ";
    throw UsageError(given + ": " + selects + why + options_.notWritten);
}

// Meant for when Next has returned false. Read damage comes first, as it may be the cause of the
// rest, and the key comes before the empty selection, because frames withheld for a wrong key are
// not counted as selected. The key test also catches streams with too few encrypted frames to
// reach kKeyMismatchFrames.
int FrameWalk::Finish() const {
    if (damage_) throw *damage_;
    if (options_.keyMustFit && keyDecrypted_ == 0 && keyFailed_ > 0) {
        KeyDoesNotFit(keyFailed_ == 1 ? std::string("its one encrypted frame failed to decrypt")
                                      : "all " + std::to_string(keyFailed_) +
                                            " encrypted frames failed to decrypt");
    }
    if (!options_.selection.Everything() && counts_.selected == 0) NothingSelected();
    return SkippedRanges() > 0 ? kExitResynced : kExitOk;
}

}  // namespace fstool
