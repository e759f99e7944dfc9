#include "reading/frame_walk.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/errors.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/time_format.h"
#include "reading/library_log.h"
#include "reading/skipped_ranges.h"

namespace fstool {

namespace {

// A test's number of work threads; nullopt: as many as the processors allow.
std::optional<std::size_t> workThreadsForTests;

}  // namespace

std::span<const std::uint8_t> WalkedFrame::Data() const {
    return readable.empty() ? readable : FrameData(readable, header);
}

FrameWalk::FrameWalk(const WalkOptions& options, std::optional<Key> key)
    : options_(options),
      reader_(options.file, options.resync, options.readAhead, options.findStartCodes),
      reading_(std::move(key)),
      progress_(options.label, reader_.FileSize(), options.writesStandardOutput) {
    const std::size_t threads = workThreadsForTests.value_or(OrderedWork::DefaultThreads());
    if (options_.work && threads > 0) {
        ahead_ = std::make_unique<Ahead[]>(kWorkSlots);
        pool_ = std::make_unique<OrderedWork>([this](std::size_t slot) { WorkOn(slot); }, threads);
    }
}

void FrameWalk::SetWorkThreadsForTests(std::optional<std::size_t> threads) {
    workThreadsForTests = threads;
}

void FrameWalk::Start() {
    if (started_) return;
    started_ = true;
    pending_ = ReadFrame();
    const std::span<const std::uint8_t> data =
        pending_ ? frame_.Data() : std::span<const std::uint8_t>();
    codec_ = ChooseCodec(options_.codec, StreamHeaderValues(reader_.StreamHeader()), data);
}

const CodecChoice& FrameWalk::Codec() {
    Start();
    return *codec_;
}

bool FrameWalk::Next() {
    if (!started_) Start();
    if (keyMismatch_) {
        KeyDoesNotFit("the first " + std::to_string(kKeyMismatchFrames) +
                      " encrypted frames all failed to decrypt");
    }
    if (pending_ && pool_) {
        // The first frame, read to tell the codec, gets its work here.
        pending_ = false;
        skippedHanded_ = reader_.TakeSkipped();
        if (options_.skippedToStandardError) ReportSkipped();
        if (frame_.selected || options_.unselectedToo) {
            slot_ = pool_->NextSlot();
            options_.work(frame_, slot_);
            return true;
        }
    }
    if (pool_) return NextWorked();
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
        if (frame_.selected || options_.unselectedToo) {
            if (options_.work) options_.work(frame_, slot_);
            return true;
        }
    }
}

// Reads on to the next frame that is not skipped as damage, and looks at it.
bool FrameWalk::ReadFrame() {
    for (;;) {
        if (ended_ || options_.selection.EndsBefore(reader_.FramesRead())) return false;
        try {
            if (!reader_.Next()) return false;
        } catch (const InputError& error) {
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
        if (BeforeSelection(frame_.index)) {
            frame_.selected = false;
            frame_.readability =
                frame_.header.Encrypted() ? Readability::NoKey : Readability::Clear;
            return true;
        }
        if (!Examine()) continue;
        return true;
    }
}

// Before the selection: not even decrypted; but the first frame's data may
// tell the codec.
bool FrameWalk::BeforeSelection(std::size_t index) const {
    return index < options_.selection.first && !options_.unselectedToo && index > 0;
}

bool FrameWalk::NextWorked() {
    for (;;) {
        ReadAheadOfTurn();
        if (pool_->InFlight() == 0) {
            ended_ = true;
            // The ranges after the last frame.
            for (SkippedRange& range : reader_.TakeSkipped()) {
                skippedHanded_.push_back(std::move(range));
            }
            if (options_.skippedToStandardError) ReportSkipped();
            progress_.Finish();
            return false;
        }
        const std::size_t slot = pool_->WaitFirst();
        Ahead& ahead = ahead_[slot];
        pool_->TakeFirst();
        for (SkippedRange& range : ahead.skippedBefore) skippedHanded_.push_back(std::move(range));
        ahead.skippedBefore.clear();
        WriteLibraryLines(ahead.libraryLines);
        if (ahead.failure) std::rethrow_exception(std::exchange(ahead.failure, nullptr));
        frame_ = ahead.frame;
        bool handedOut = !ahead.beforeSelection;
        if (ahead.inTurn) {
            inTurnAhead_ = false;
            handedOut = handedOut && Examine();
            if (handedOut && (frame_.selected || options_.unselectedToo)) {
                options_.work(frame_, slot);
            }
        } else if (handedOut) {
            handedOut = Account();
        }
        if (options_.skippedToStandardError) ReportSkipped();
        if (handedOut && (frame_.selected || options_.unselectedToo)) {
            slot_ = slot;
            return true;
        }
    }
}

void FrameWalk::ReadAheadOfTurn() {
    while (!readEnded_ && !inTurnAhead_ && !pool_->Full()) {
        // The frames in the pool lie in the reader's bytes: those may move
        // only when none is left.
        if (pool_->InFlight() > 0 && !reader_.NextFrameBuffered()) return;
        if (options_.selection.EndsBefore(reader_.FramesRead())) {
            readEnded_ = true;
            return;
        }
        try {
            if (!reader_.Next()) {
                readEnded_ = true;
                return;
            }
        } catch (const InputError& error) {
            damage_ = error;
            readEnded_ = true;
            return;
        }
        progress_.Update(reader_.Position());
        if (platform::Interrupted()) throw InterruptedError();
        ++counts_.read;
        Ahead& ahead = ahead_[pool_->NextSlot()];
        ahead.frame = WalkedFrame();
        ahead.frame.index = reader_.FrameIndex();
        ahead.frame.offset = reader_.FrameOffset();
        ahead.frame.header = reader_.Header();
        ahead.frame.bytes = reader_.Frame();
        ahead.skippedBefore = reader_.TakeSkipped();
        ahead.beforeSelection = BeforeSelection(ahead.frame.index);
        // One decrypted copy at a time, and the key's rules go frame by frame.
        ahead.inTurn =
            !ahead.beforeSelection && ahead.frame.header.Encrypted() && reading_.HasKey();
        if (ahead.beforeSelection) {
            ahead.frame.selected = false;
            ahead.frame.readability =
                ahead.frame.header.Encrypted() ? Readability::NoKey : Readability::Clear;
        }
        inTurnAhead_ = ahead.inTurn;
        pool_->Add();
    }
}

// On the pool's threads: nothing here may depend on another frame.
void FrameWalk::WorkOn(std::size_t slot) {
    Ahead& ahead = ahead_[slot];
    if (ahead.beforeSelection || ahead.inTurn) return;
    const LibraryRecordsKept kept(ahead.libraryLines);
    try {
        LookAt(ahead.frame);
        if (ahead.frame.selected || options_.unselectedToo) options_.work(ahead.frame, slot);
    } catch (...) {
        ahead.failure = std::current_exception();
    }
}

void FrameWalk::LookAt(WalkedFrame& frame) {
    // Without a key or for a clear frame, Read keeps no copy: safe beside
    // the other frames.
    frame.readable = reading_.Read(frame.bytes, frame.header, frame.readability);
    const std::span<const std::uint8_t> known =
        frame.readable.empty() ? std::span<const std::uint8_t>(frame.bytes) : frame.readable;
    frame.info = StreamInfoOf(reader_.StreamHeader(), known);
    // Encrypted bytes hold no time item that could be read.
    if (frame.readable.empty()) frame.info.uiAbsTime = frame.header.absTime;
    frame.selected = options_.selection.Selects(frame.index, frame.Seconds());
}

bool FrameWalk::Examine() {
    LookAt(frame_);
    return Account();
}

bool FrameWalk::Account() {
    if (frame_.index >= options_.selection.first) {
        if (!earliest_ || frame_.Seconds() < *earliest_) earliest_ = frame_.Seconds();
        if (!latest_ || frame_.Seconds() > *latest_) latest_ = frame_.Seconds();
    }

    if (frame_.readability == Readability::Decrypted) ++keyDecrypted_;
    if (frame_.readability == Readability::WrongKey) {
        ++keyFailed_;
        // Said at the next frame: the command sees this one first.
        keyMismatch_ =
            options_.keyMustFit && keyDecrypted_ == 0 && keyFailed_ == kKeyMismatchFrames;
    }
    if (frame_.readability == Readability::WrongKey && options_.resync && options_.keyMustFit &&
        KeyProven()) {
        // The key fits the frames around it: this one is damaged.
        SkipAsDamage(frame_.index, frame_.offset, frame_.header.frameLen);
        return false;
    }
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
    // With work, the reader's ranges were taken with the frames read ahead.
    std::vector<SkippedRange> ranges =
        pool_ ? std::exchange(skippedHanded_, {}) : reader_.TakeSkipped();
    if (!skipped_.empty()) {
        // The frames skipped here come after the reader's ranges before them.
        ranges.insert(ranges.end(), std::make_move_iterator(skipped_.begin()),
                      std::make_move_iterator(skipped_.end()));
        skipped_.clear();
        std::stable_sort(
            ranges.begin(), ranges.end(),
            [](const SkippedRange& a, const SkippedRange& b) { return a.offset < b.offset; });
    }
    return ranges;
}

void FrameWalk::ReportSkipped() {
    for (const SkippedRange& range : TakeSkipped()) {
        std::fflush(stdout);  // in order with what the command printed before
        std::fprintf(stderr, "framescope: %s: %s\n", reader_.Path().c_str(),
                     SkippedLine(range).c_str());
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
    const char* selects = selection.OneFrame() && !selection.ByTime() ? "" : "selects no frame: ";
    throw UsageError(given + ": " + selects + why + options_.notWritten);
}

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
