// `extract FILE -o OUT`: the frames' data, the Annex B access units, one
// after the other: a raw H.264/H.265 elementary stream that video tools
// read. Encrypted frames are decrypted in memory with the key; without one
// they stop the run unless --skip-encrypted leaves them out. A selection
// starts at the key frame at or before its first frame, with the parameter
// sets in force there, so that it decodes from its start; --exact writes
// the frames selected alone. FILE is only read; OUT appears whole or not at
// all.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/clip_summary.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/clip_feed.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"

namespace fstool {

namespace {

struct ExtractCounts {
    std::size_t written = 0;
    std::size_t decrypted = 0;
    std::size_t skipped = 0;
    std::uint64_t bytes = 0;
};

// Writes one frame's data, or leaves it out or refuses when it cannot be
// read. A frame before the one `reader` read last was added before the
// selection, from the key frame the clip starts with.
void WriteFrame(const ExtractOptions& options, const StreamReader& reader, std::size_t index,
                std::uint64_t offset, Readability readability, std::span<const std::uint8_t> data,
                OutputFile& out, ExtractCounts& counts) {
    std::string frameName = "frame " + std::to_string(index);
    if (index < reader.FrameIndex()) {
        frameName +=
            " (before the selection, from the key frame that starts it: --exact leaves "
            "it out)";
    }
    if (readability == Readability::NoKey) {
        if (options.skipEncrypted) {
            ++counts.skipped;
            return;
        }
        throw UsageError(reader.Path() + ": " + frameName +
                         " is encrypted: give its key with --key-file or --key-env, or "
                         "--skip-encrypted to leave the encrypted frames out; " +
                         options.out + " not written");
    }
    if (readability == Readability::WrongKey) {
        throw InputError(reader.Path(), offset,
                         frameName +
                             ": the key does not decrypt it (wrong key or damaged "
                             "frame); " +
                             options.out + " not written");
    }
    out.Write(data);
    counts.bytes += data.size();
    ++counts.written;
    if (readability == Readability::Decrypted) ++counts.decrypted;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    StreamReader reader(options.file, options.resync, StreamReader::ReadAheadUse::Always);
    FrameReading reading(options.key);

    Progress progress("extract", reader.FileSize(), false);
    ExtractCounts counts;
    ClipFeed clip(options.frames, options.exact);
    const ClipFeed::Write write = [&](std::size_t index, std::uint64_t offset,
                                      Readability readability, std::span<const std::uint8_t> data) {
        WriteFrame(options, reader, index, offset, readability, data, out, counts);
    };
    while (!options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
        ReportSkipped(reader);
        progress.Update(reader.Position());
        if (platform::Interrupted()) throw InterruptedError();
        const bool beforeFirst = options.frames.first > reader.FrameIndex();
        if (beforeFirst && !clip.ReadsBeforeFirst()) continue;
        Readability readability = Readability::Clear;
        const std::span<const std::uint8_t> readable =
            reading.Read(reader.Frame(), reader.Header(), readability);
        const bool clear =
            readability == Readability::Clear || readability == Readability::Decrypted;
        const std::span<const std::uint8_t> data =
            clear ? FrameData(readable, reader.Header()) : std::span<const std::uint8_t>();
        bool selected = !beforeFirst;
        if (selected && options.frames.ByTime()) {
            // An encrypted frame that cannot be read tells its header's time.
            const std::uint32_t seconds =
                clear ? StreamInfoOf(reader.StreamHeader(), readable).uiAbsTime
                      : reader.Header().absTime;
            selected = options.frames.Selects(reader.FrameIndex(), seconds);
        }
        if (clip.Frame(reader, readability, data, false, selected, write)) {
            WarnNotKeyFrame(reader.Path(), reader.FrameIndex());
        }
    }
    ReportSkipped(reader);
    progress.Finish();
    if (platform::Interrupted()) throw InterruptedError();
    out.Commit();
    // With the stream on standard output, the summary goes to standard error.
    const std::string outName = out.IsStandardOutput() ? "standard output" : out.Name();
    if (options.json) {
        const Json summary = {{"schema", kJsonSchemaVersion},
                              {"command", "extract"},
                              {"input", reader.Path()},
                              {"output", outName},
                              {"access_units", counts.written},
                              {"bytes", counts.bytes},
                              {"decrypted", counts.decrypted},
                              {"skipped_encrypted", counts.skipped},
                              {"added_before_selection", AddedBefore(clip)},
                              {"parameter_sets_added", ParameterSetsAdded(clip)},
                              {"error", nullptr}};
        messages.Write(JsonText(summary) + "\n");
    } else {
        messages.Printf("wrote %s: %s, %llu bytes (%zu decrypted", outName.c_str(),
                        Plural(counts.written, "access unit", "access units").c_str(),
                        static_cast<unsigned long long>(counts.bytes), counts.decrypted);
        if (counts.skipped > 0) {
            messages.Printf(", %s encrypted left out",
                            Plural(counts.skipped, "frame", "frames").c_str());
        }
        messages.Write(ClipStartText(clip));
        messages.Write(")\n");
    }
    messages.Flush();
    return ResyncStatus(reader);
}

}  // namespace fstool
