// `decrypt FILE -o OUT`: a new stream with every encrypted frame decrypted
// and marked clear, every other frame copied as it is. A selection starts at
// the key frame at or before its first frame, with the parameter sets in
// force there, as extract's does (--exact: the frames selected alone). FILE
// is only read; a file OUT appears whole or not at all.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/option_helpers.h"
#include "os/platform.h"
#include "output/clip_summary.h"
#include "output/frame_summary.h"
#include "output/json_output.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/clip_feed.h"
#include "reading/encrypted_scan.h"
#include "reading/frame_header_check.h"
#include "reading/frame_walk.h"
#include "reading/input_file.h"
#include "reading/key_input.h"
#include "reading/library_calls.h"
#include "reading/library_log.h"

namespace fstool {

namespace {

// Before the key has decrypted a frame, output that cannot be taken back
// (standard output, a device, a FIFO) is held back up to this size, so that
// a wrong key writes nothing there either.
constexpr std::size_t kHoldBack = 8u << 20;
// Failed frames named in messages; the count says how many there were.
constexpr std::size_t kFramesNamed = 10;

struct Counts {
    std::size_t frames = 0;
    std::size_t decrypted = 0;
    std::size_t clear = 0;
    std::vector<std::size_t> failed;  // the first kFramesNamed frame indices
    std::size_t failedCount = 0;
    bool written = false;
    // Where a selection's output starts.
    std::size_t added = 0;      // frames put before the selection
    std::size_t setsAdded = 0;  // parameter sets carried into the first frame
    std::size_t clipFirst = 0;  // the frame the output starts with

    void Fail(std::size_t index) {
        if (failed.size() < kFramesNamed) failed.push_back(index);
        ++failedCount;
    }
};

std::string FrameList(const Counts& counts) {
    std::string text;
    for (std::size_t i = 0; i < counts.failed.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(counts.failed[i]);
    }
    if (counts.failedCount > counts.failed.size()) text += ", ...";
    return text;
}

void PrintCounts(TextOutput& out, const Counts& counts) {
    out.Printf("decrypted:     %zu\n", counts.decrypted);
    out.Printf("not encrypted: %zu\n", counts.clear);
    out.Printf("failed:        %zu", counts.failedCount);
    if (counts.failedCount > 0) {
        // SA_DecryptOneFrame cannot tell the two apart: the start code
        // check fails either way.
        out.Printf(" (wrong key or damaged frame: frame %s)", FrameList(counts).c_str());
    }
    out.Write("\n");
    if (counts.added > 0) {
        out.Printf("added:         %s before the selection, from key frame %zu\n",
                   Plural(counts.added, "frame", "frames").c_str(), counts.clipFirst);
    }
    if (counts.setsAdded > 0) {
        out.Printf("parameter sets carried into frame %zu: %zu\n", counts.clipFirst,
                   counts.setsAdded);
    }
}

struct DecryptOptions {
    std::string file;
    std::string out;
    SelectionText selection;  // the frames written to OUT
    KeyOptions key;
    bool exact = false;  // the frames selected alone, not from the key frame before them
    bool keepFailed = false;
    bool force = false;
    bool json = false;
    bool resync = false;
};

Json SummaryJson(const DecryptOptions& options, const std::string& input, const Counts& counts,
                 bool written, const std::string* error) {
    // The text of a failure is the message on standard error.
    Json json = {{"schema", kJsonSchemaVersion},
                 {"command", "decrypt"},
                 {"input", input},
                 {"output", options.out == "-" ? "standard output" : options.out},
                 {"frames", counts.frames},
                 {"decrypted", counts.decrypted},
                 {"not_encrypted", counts.clear},
                 {"failed", counts.failedCount},
                 {"failed_frames", counts.failed},
                 {"added_before_selection", counts.added},
                 {"parameter_sets_added", counts.setsAdded},
                 {"written", written}};
    json["error"] = error != nullptr ? Json({{"message", *error}}) : Json(nullptr);
    return json;
}

// Frames on their way to OUT, held back while the key is unproven and OUT
// cannot be taken back.
class HeldOutput {
  public:
    explicit HeldOutput(OutputFile& out) : out_(out), holding_(out.Direct()) {}

    void Write(std::span<const std::uint8_t> bytes) {
        if (holding_ && held_.size() + bytes.size() <= kHoldBack) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            return;
        }
        Release();
        out_.Write(bytes);
    }
    // The key fits (or there is too much to hold): what is held goes out.
    void Release() {
        if (!holding_) return;
        holding_ = false;
        out_.Write(held_);
        held_.clear();
        held_.shrink_to_fit();
    }

  private:
    OutputFile& out_;
    bool holding_;
    std::vector<std::uint8_t> held_;
};

void WriteSummary(TextOutput& messages, const DecryptOptions& options, const std::string& input,
                  const Counts& counts, bool written, const std::string* error) {
    messages.Write(SummaryJson(options, input, counts, written, error)
                       .dump(-1, ' ', false, Json::error_handler_t::replace) +
                   "\n");
}

// The stream headers of OUT: before its first frame, that of the frame's
// segment; before the first frame of a later segment whose values (word0,
// word2, word4) differ from those written last, that segment's, so that its
// frames are read as they were. Segments of the same values are joined.
class StreamHeaders {
  public:
    explicit StreamHeaders(const FrameWalk& walk) : walk_(walk) {}

    // Before frame `index` is written; none: the end, when no frame was.
    void Before(std::optional<std::size_t> index, HeldOutput& held) {
        const StreamSegment& segment = index ? walk_.SegmentOf(*index) : walk_.Segments().front();
        if (written_ && (!index || SameValues(*written_, segment.streamHeader))) return;
        held.Write(segment.streamHeader);
        written_ = segment.streamHeader;
    }

  private:
    using Header = std::array<std::uint8_t, SA_STREAM_HEADER_SIZE>;
    static bool SameValues(const Header& a, const Header& b) {
        constexpr std::size_t kValues = 6;  // word0, word2 and word4
        return std::equal(a.begin(), a.begin() + kValues, b.begin());
    }

    const FrameWalk& walk_;
    std::optional<Header> written_;
};

// Decrypts the frames into OUT; the counts are the caller's, so that a
// failure can still report them. Returns the walk's status.
int DecryptFrames(const DecryptOptions& options, FrameWalk& walk, OutputFile& out,
                  TextOutput& messages, Counts& counts) {
    HeldOutput held(out);
    StreamHeaders headers(walk);
    ClipFeed clip(options.selection.Parse(), options.exact);
    const ClipFeed::Write write = [&](std::size_t index, std::uint64_t, Readability readability,
                                      std::span<const std::uint8_t> frame) {
        headers.Before(index, held);
        ++counts.frames;
        switch (readability) {
            case Readability::Clear:
                ++counts.clear;
                break;
            case Readability::Decrypted:
                ++counts.decrypted;
                held.Release();
                break;
            default:
                // The frame is left as it was, still marked encrypted.
                counts.Fail(index);
                break;
        }
        held.Write(frame);
    };
    // With --resync the skipped bytes are left out: OUT holds the good
    // frames back to back.
    while (walk.Next()) {
        const WalkedFrame& f = walk.Frame();
        // A decrypted frame's copy has its encryption bits cleared.
        const std::span<const std::uint8_t> frame =
            f.readable.empty() ? std::span<const std::uint8_t>(f.bytes) : f.readable;
        if (clip.Frame(walk.Reader(), f.readability, frame, true, f.selected, write)) {
            WarnNotKeyFrame(walk.Path(), f.index);
        }
    }
    headers.Before(std::nullopt, held);  // a stream of no frame has its header still
    counts.added = AddedBefore(clip);
    counts.setsAdded = ParameterSetsAdded(clip);
    if (clip.Start() != nullptr) counts.clipFirst = clip.Start()->FirstFrame();
    // Damage first, then the frames that failed (with a word on
    // --keep-failed), then the rest of the walk's verdict.
    if (walk.Damage()) throw *walk.Damage();
    if (counts.failedCount > 0 && !options.keepFailed) {
        if (!options.json) PrintCounts(messages, counts);
        // None decrypted: the key fits no frame, said as every command says it.
        if (counts.decrypted == 0) walk.Finish();
        const std::size_t encrypted = counts.decrypted + counts.failedCount;
        std::string detail = std::to_string(counts.failedCount) + " of " +
                             std::to_string(encrypted) +
                             " encrypted frames failed to decrypt (wrong key or damaged frame); ";
        if (out.Direct()) {
            // Written as it went: it cannot be taken back.
            held.Release();
            out.Commit();
            counts.written = true;
            detail += out.Name() + " holds those frames as they were";
        } else {
            detail += out.Name() +
                      " not written (--keep-failed writes it with those frames as "
                      "they are)";
        }
        throw InputError(walk.Path(), std::nullopt, detail);
    }
    const int status = walk.Finish();
    if (platform::Interrupted()) throw InterruptedError();
    held.Release();
    out.Commit();
    counts.written = true;
    return status;
}

int RunDecrypt(const DecryptOptions& options, CommandRun& run) {
    if (ReadsStandardInput(options.file) && !options.key.Given()) {
        throw UsageError(
            "FILE is standard input, so the key cannot be typed there: use --key-file "
            "PATH or --key-env NAME");
    }
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    WalkOptions settings(options.file, options.resync, options.selection.Parse(), "decrypt");
    settings.keyMustFit = !options.keepFailed;
    // The frames before the selection may open the clip.
    settings.unselectedToo = ClipFeed(settings.selection, options.exact).ReadsBeforeFirst();
    settings.notWritten = "; " + out.Name() + " not written";
    // Not asked for when the frame headers show that no frame needs it.
    const bool keyNeeded = options.key.Given() ||
                           HoldsEncryptedFrame(options.file, settings.selection.end).value_or(true);
    std::optional<Key> key;
    if (keyNeeded) key.emplace(ObtainKey(options.key));
    FrameWalk walk(settings, std::move(key));

    Counts counts;
    int status = kExitOk;
    try {
        status = DecryptFrames(options, walk, out, messages, counts);
    } catch (const InputError& error) {
        if (options.json) {
            const std::string message = error.what();
            WriteSummary(messages, options, walk.Path(), counts, counts.written, &message);
            run.documentWritten = true;
        }
        messages.Flush();
        throw;
    }
    if (options.json) {
        WriteSummary(messages, options, walk.Path(), counts, true, nullptr);
        run.documentWritten = true;
    } else {
        PrintCounts(messages, counts);
        if (!keyNeeded) {
            messages.Write(
                "no frame is encrypted: the frames were copied as they are, no key was "
                "asked for\n");
        }
        messages.Printf("wrote %s\n",
                        out.IsStandardOutput() ? "standard output" : out.Name().c_str());
    }
    messages.Flush();
    if (counts.failedCount > 0) {
        const bool one = counts.failedCount == 1;
        FlushLibraryLog();
        std::fprintf(stderr,
                     "framescope: %s: %zu encrypted %s to decrypt and %s written as %s "
                     "(--keep-failed): exit status %d\n",
                     walk.Path().c_str(), counts.failedCount,
                     one ? "frame failed" : "frames failed", one ? "was" : "were",
                     one ? "it was" : "they were", int{kExitKeptFailed});
        return kExitKeptFailed;
    }
    return status;
}

}  // namespace

Command AddDecryptCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<DecryptOptions>();
    CLI::App* command =
        app.add_subcommand("decrypt", "a copy of the stream with its frames decrypted");
    command->footer(ExitStatusHelp({"OUT written",
                                    "damaged or unreadable input, a failed write, frames that "
                                    "failed to decrypt, a key that fits no frame (OUT not written)",
                                    "a selection that selects nothing",
                                    "--keep-failed wrote OUT with the failed frames as they were",
                                    "--resync skipped damage (OUT written without the damage)"}));
    command->add_option("FILE", options->file, "stream file, only read (- reads standard input)")
        ->required();
    command->add_option("-o,--output", options->out, kOutHelp)->required();
    AddKeyOptions(*command, options->key, shared);
    command->add_flag("--keep-failed", options->keepFailed,
                      "write OUT even when frames fail, with those frames as they are "
                      "(exit status 3)");
    AddForce(*command, options->force);
    AddJson(*command, options->json, "the summary as one JSON object");
    AddResync(*command, options->resync);
    AddSelection(*command, options->selection);
    AddExact(*command, options->exact);
    return {command, [options](CommandRun& run) { return RunDecrypt(*options, run); }};
}

}  // namespace fstool
