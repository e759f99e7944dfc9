// The one walk over a stream file's frames that every reading command
// makes: the reader (with its read-ahead and --resync), the selection by
// index and by time, the key and the in-memory decryption of encrypted
// frames, the skipped ranges, progress and interruption, the counts of
// frames that could not be read, and the exit status all of that implies.
//
// The rules decided here, once for every command:
// - A frame's time is SA_GetStreamInfo's of its readable bytes (the time
//   item, else the header's); an encrypted frame that cannot be read has
//   its header's time.
// - A key fits no frame when the first kKeyMismatchFrames encrypted frames
//   all fail to decrypt (the walk stops there), or when every encrypted
//   frame of the run failed: an InputError, exit status 1.
// - A selection that selects no frame is a UsageError (exit status 2).
// - With --resync, an encrypted frame that the key does not decrypt while
//   it decrypts others, before or after it, is damage: skipped and reported
//   like damaged bytes. Those before the first it decrypts are held back
//   (at most kKeyMismatchFrames - 1) until a frame decides which it is.
// - Damage that ends the read (without --resync) ends the walk; Finish()
//   throws it, so that a command can first show what was read before it.
// - Each stream segment (the file's, then one per later stream header that
//   --resync met) is read with its own codec: --codec, else its stream
//   header's, else its first frame's data (as for a lost stream header).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output/item_text.h"
#include "output/progress.h"
#include "reading/frame_reading.h"
#include "reading/frame_selection.h"
#include "reading/key_input.h"
#include "reading/library_calls.h"
#include "reading/stream_reader.h"

namespace fstool {

struct WalkOptions {
    WalkOptions(std::string path, bool resyncOn, FrameSelection frames, const char* progressLabel)
        : file(std::move(path)),
          resync(resyncOn),
          selection(std::move(frames)),
          label(progressLabel) {}

    std::string file;
    bool resync = false;
    StreamReader::ReadAheadUse readAhead = StreamReader::ReadAheadUse::Always;
    bool findStartCodes = false;  // for StreamReader::NalUnitsOf
    // Each frame's time (WalkedFrame::info) is read; false for a command
    // that reads none or reads them itself: then only a selection by time
    // has them read.
    bool frameTimes = true;
    FrameSelection selection;
    std::string codec;       // --codec; empty: from the stream header, else the first frame's data
    const char* label = "";  // the progress bar's
    bool writesStandardOutput = false;  // the command's results go there (see Progress)
    // Frames read but not selected are handed out too (marked so), from
    // the first index of the selection on.
    bool unselectedToo = false;
    // The ranges skipped go to standard error as they come; else the
    // command takes them (TakeSkipped).
    bool skippedToStandardError = true;
    // A key that fits no frame ends the run: false for decrypt --keep-failed,
    // which writes every frame whatever the key.
    bool keyMustFit = true;
    // Added to the messages of the walk that end a run: "; OUT not written".
    std::string notWritten;
};

// The frames from `firstFrame` on, read with `streamHeader`: the file's,
// or a later one that --resync found (a second recording joined on).
struct StreamSegment {
    std::size_t firstFrame = 0;
    std::array<std::uint8_t, SA_STREAM_HEADER_SIZE> streamHeader{};
    // The file's stream header was lost: this one is made from the codec of
    // the frames' data (StreamReader::StreamHeader).
    bool headerLost = false;
    CodecChoice codec;
};

// A frame as the walk hands it out.
struct WalkedFrame {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    FrameHeader header;
    std::span<std::uint8_t> bytes;           // the frame as the file holds it
    std::span<const std::uint8_t> readable;  // clear, or decrypted in memory; else empty
    Readability readability = Readability::Clear;
    // SA_GetStreamInfo's values, with the walk's time rule, when `timed`
    // (else zero).
    tStreamInfo info{};
    bool timed = false;
    bool selected = true;
    std::size_t segment = 0;      // of FrameWalk::Segments()
    bool segmentStarted = false;  // the frame is the first of a later segment
    // Its id or time breaks with the frame before it (a reboot, an outage,
    // a clock set): not damage.
    std::optional<Discontinuity> breakBefore;

    std::uint32_t Seconds() const { return info.uiAbsTime; }
    // The frame's data (after its header and blocks) of the readable bytes.
    std::span<const std::uint8_t> Data() const;
};

struct WalkCounts {
    std::size_t read = 0;      // frames read from the file
    std::size_t selected = 0;  // frames handed out as selected; of those:
    std::size_t clear = 0;     // not encrypted
    std::size_t decrypted = 0;
    std::size_t noKey = 0;
    std::size_t wrongKey = 0;
    std::size_t damagedEncrypted = 0;  // skipped as damage (--resync)
};

class FrameWalk {
  public:
    static constexpr std::size_t kKeyMismatchFrames = 8;

    // Opens the file and reads its stream header (InputError). `key`: the
    // key to read encrypted frames with; none: they stay unread.
    FrameWalk(const WalkOptions& options, std::optional<Key> key);
    FrameWalk(const FrameWalk&) = delete;
    FrameWalk& operator=(const FrameWalk&) = delete;

    const StreamReader& Reader() const { return reader_; }
    StreamReader& Reader() { return reader_; }
    const std::string& Path() const { return reader_.Path(); }
    bool HasKey() const { return reading_.HasKey(); }
    // The key has decrypted a frame of this run.
    bool KeyProven() const { return keyDecrypted_ > 0; }

    // Reads the first frame, so that the codec can come from its data; the
    // first Next() hands it out. Called by Next() when not before.
    void Start();
    // The codec of the segment of the frame handed out last (before the
    // first, of the first frame's).
    const CodecChoice& Codec();
    const std::vector<StreamSegment>& Segments() const { return segments_; }
    // The segment that frame `index` (read by now) belongs to.
    const StreamSegment& SegmentOf(std::size_t index) const;

    // The next frame to hand out; false at the end of the file, of the
    // selection, or at damage that ends the read (Finish throws it).
    // Throws InterruptedError on a signal, and the key's InputError when it
    // fits no frame.
    bool Next();
    const WalkedFrame& Frame() const { return frame_; }
    WalkedFrame& Frame() { return frame_; }

    // The ranges skipped since the last call, with the encrypted frames
    // skipped as damage among them, in file order.
    std::vector<SkippedRange> TakeSkipped();
    // Damage that ended the read, when it did.
    const std::optional<InputError>& Damage() const { return damage_; }
    const WalkCounts& Counts() const { return counts_; }
    std::size_t SkippedRanges() const { return reader_.SkippedRanges() + counts_.damagedEncrypted; }
    std::uint64_t SkippedBytes() const { return reader_.SkippedBytes() + damagedBytes_; }

    // The end of a walk: throws the damage that ended it, a key that fit no
    // frame, a selection that selected nothing; else the exit status,
    // kExitResynced when anything was skipped, kExitOk when not.
    int Finish() const;

  private:
    bool ReadFrame();
    // The codec of `segment`, from its stream header or its first frame's
    // `data`.
    void ChooseSegmentCodec(StreamSegment& segment, std::span<const std::uint8_t> data);
    // Decrypts the frame read and decides whether it is selected; false
    // when it is skipped as damage.
    bool Examine();
    void ReportSkipped();
    // Frame `index` at `offset`, an encrypted frame the key does not
    // decrypt amid frames it does: skipped and reported as damage.
    void SkipAsDamage(std::size_t index, std::uint64_t offset, std::uint32_t length);
    [[noreturn]] void KeyDoesNotFit(const std::string& how) const;
    [[noreturn]] void NothingSelected() const;

    WalkOptions options_;
    StreamReader reader_;
    FrameReading reading_;
    Progress progress_;
    std::vector<StreamSegment> segments_;
    std::optional<InputError> damage_;
    bool started_ = false;
    bool pending_ = false;  // the first frame, read by Start, not handed out yet
    bool ended_ = false;
    bool keyMismatch_ = false;  // the first kKeyMismatchFrames encrypted frames all failed
    WalkedFrame frame_;
    WalkCounts counts_;
    // Of every frame the key was tried on, selected or not.
    std::size_t keyDecrypted_ = 0;
    std::size_t keyFailed_ = 0;
    std::vector<SkippedRange> skipped_;  // encrypted frames skipped as damage
    // With --resync, the encrypted frames the key failed on before it
    // decrypted any, not handed out.
    struct HeldFrame {
        std::size_t index;
        std::uint64_t offset;
        std::uint32_t length;
    };
    std::vector<HeldFrame> unproven_;
    std::uint64_t damagedBytes_ = 0;
    // The times of the frames looked at, for a selection by time that
    // selected nothing.
    std::optional<std::uint32_t> earliest_;
    std::optional<std::uint32_t> latest_;
};

}  // namespace fstool
