// `decrypt FILE -o OUT`: a new stream with every encrypted frame decrypted
// and marked clear, every other frame copied as it is. FILE is only read;
// a file OUT appears whole or not at all.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/json_output.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/frame_header_check.h"
#include "reading/input_file.h"
#include "reading/key_input.h"
#include "reading/library_calls.h"
#include "reading/library_log.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"

namespace fstool {

namespace {

// When this many encrypted frames came and none decrypted, the key does not
// fit: the run stops there rather than fail every frame of a long file.
constexpr std::size_t kWrongKeyFrames = 8;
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
}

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

// A second recording's stream header goes out before its frames when its
// values differ from those in force: they are read with it.
bool SegmentNeedsItsHeader(const StreamReader& reader) {
    return reader.SegmentStarted() && reader.SegmentValuesChanged();
}

// Decrypts the frames into OUT; the counts are the caller's, so that a
// failure can still report them.
void DecryptFrames(const DecryptOptions& options, StreamReader& reader, const Key& key,
                   OutputFile& out, TextOutput& messages, Counts& counts) {
    HeldOutput held(out);
    held.Write(reader.StreamHeader());
    Progress progress("decrypt", reader.FileSize(), false);
    // With --resync the skipped bytes are left out: OUT holds the good
    // frames back to back.
    reader.CheckFramesWithKey(key.Bytes());
    while (!options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
        ReportSkipped(reader);
        if (reader.FrameIndex() < options.frames.first) continue;
        if (SegmentNeedsItsHeader(reader)) held.Write(reader.StreamHeader());
        std::span<std::uint8_t> frame = reader.Frame();
        const std::int32_t rc =
            reader.Header().Encrypted() ? DecryptFrame(frame, key.Bytes()) : SA_OK;
        if (rc != SA_OK && rc != SA_DECRYPT_ERR_FAILED) {
            throw InputError(reader.Path(), reader.FrameOffset(),
                             "frame " + std::to_string(reader.FrameIndex()) +
                                 ": SA_DecryptOneFrame returned " + std::to_string(rc));
        }
        // By the time the frame tells once decrypted, as info shows it.
        if (options.frames.ByTime() &&
            !options.frames.Selects(reader.FrameIndex(),
                                    StreamInfoOf(reader.StreamHeader(), frame).uiAbsTime)) {
            continue;
        }
        ++counts.frames;
        if (!reader.Header().Encrypted()) {
            ++counts.clear;
        } else if (rc == SA_OK) {
            framebuild::SetEncryptionBits(frame, 0);
            ++counts.decrypted;
            held.Release();
        } else {
            // The frame is left as it was, still marked encrypted.
            counts.Fail(reader.FrameIndex());
        }
        if (!options.keepFailed && counts.decrypted == 0 && counts.failedCount == kWrongKeyFrames) {
            throw InputError(
                reader.Path(), std::nullopt,
                "the key does not fit this stream: the first " + std::to_string(kWrongKeyFrames) +
                    " encrypted frames all failed to decrypt; " + out.Name() + " not written");
        }
        held.Write(frame);
        progress.Update(reader.Position());
        if (platform::Interrupted()) throw InterruptedError();
    }
    ReportSkipped(reader);
    progress.Finish();

    if (counts.failedCount > 0 && !options.keepFailed) {
        const std::size_t encrypted = counts.decrypted + counts.failedCount;
        const bool all = counts.decrypted == 0;
        std::string detail = std::to_string(counts.failedCount) + " of " +
                             std::to_string(encrypted) + " encrypted frames failed to decrypt (" +
                             (all ? "most likely a wrong key" : "wrong key or damaged frame") +
                             "); ";
        if (out.Direct() && !all) {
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
        if (!options.json) PrintCounts(messages, counts);
        throw InputError(reader.Path(), std::nullopt, detail);
    }
    if (platform::Interrupted()) throw InterruptedError();
    held.Release();
    out.Commit();
    counts.written = true;
}

}  // namespace

int RunDecrypt(const DecryptOptions& options) {
    if (ReadsStandardInput(options.file) && !options.key.Given()) {
        throw UsageError(
            "FILE is standard input, so the key cannot be typed there: use --key-file "
            "PATH or --key-env NAME");
    }
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    StreamReader reader(options.file, options.resync, StreamReader::ReadAheadUse::Always);
    const Key key = ObtainKey(options.key);

    Counts counts;
    try {
        DecryptFrames(options, reader, key, out, messages, counts);
    } catch (const InputError& error) {
        if (options.json) {
            const std::string message = std::string("framescope: ") + error.what();
            WriteSummary(messages, options, reader.Path(), counts, counts.written, &message);
        }
        messages.Flush();
        throw;
    }
    if (options.json) {
        WriteSummary(messages, options, reader.Path(), counts, true, nullptr);
    } else {
        PrintCounts(messages, counts);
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
                     reader.Path().c_str(), counts.failedCount,
                     one ? "frame failed" : "frames failed", one ? "was" : "were",
                     one ? "it was" : "they were", int{kExitKeptFailed});
        return kExitKeptFailed;
    }
    return ResyncStatus(reader);
}

}  // namespace fstool
