// `extract FILE -o OUT`: the frames' data, the Annex B access units, one
// after the other: a raw H.264/H.265 elementary stream that video tools
// read. Encrypted frames are decrypted in memory with the key; without one
// they stop the run unless --skip-encrypted leaves them out. FILE is only
// read; OUT appears whole or not at all.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"

namespace fstool {

int RunExtract(const ExtractOptions& options) {
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    StreamReader reader(options.file, options.resync, StreamReader::ReadAheadUse::Always);
    FrameReading reading(options.key);
    reader.CheckFramesWithKey(reading.KeyBytes());

    Progress progress("extract", reader.FileSize(), false);
    std::size_t written = 0;
    std::size_t decrypted = 0;
    std::size_t skipped = 0;
    std::uint64_t bytes = 0;
    while (!options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
        ReportSkipped(reader);
        progress.Update(reader.Position());
        if (platform::Interrupted()) throw InterruptedError();
        if (options.frames.first > reader.FrameIndex()) continue;
        Readability readability = Readability::Clear;
        const std::span<const std::uint8_t> readable =
            reading.Read(reader.Frame(), reader.Header(), readability);
        const std::string frameName = "frame " + std::to_string(reader.FrameIndex());
        if (readability == Readability::NoKey) {
            if (options.frames.ByTime()) {
                // The time of an encrypted frame is its header's.
                if (!options.frames.Selects(reader.FrameIndex(), reader.Header().absTime)) continue;
            }
            if (options.skipEncrypted) {
                ++skipped;
                continue;
            }
            throw UsageError(reader.Path() + ": " + frameName +
                             " is encrypted: give its key with --key-file or --key-env, or "
                             "--skip-encrypted to leave the encrypted frames out; " +
                             options.out + " not written");
        }
        if (readability == Readability::WrongKey) {
            throw InputError(reader.Path(), reader.FrameOffset(),
                             frameName +
                                 ": the key does not decrypt it (wrong key or damaged "
                                 "frame); " +
                                 options.out + " not written");
        }
        if (options.frames.ByTime()) {
            const std::uint32_t seconds = StreamInfoOf(reader.StreamHeader(), readable).uiAbsTime;
            if (!options.frames.Selects(reader.FrameIndex(), seconds)) continue;
        }
        const std::span<const std::uint8_t> data = FrameData(readable, reader.Header());
        out.Write(data);
        bytes += data.size();
        ++written;
        if (readability == Readability::Decrypted) ++decrypted;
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
                              {"access_units", written},
                              {"bytes", bytes},
                              {"decrypted", decrypted},
                              {"skipped_encrypted", skipped},
                              {"error", nullptr}};
        messages.Write(JsonText(summary) + "\n");
    } else {
        messages.Printf("wrote %s: %s, %llu bytes (%zu decrypted", outName.c_str(),
                        Plural(written, "access unit", "access units").c_str(),
                        static_cast<unsigned long long>(bytes), decrypted);
        if (skipped > 0) {
            messages.Printf(", %s encrypted left out", Plural(skipped, "frame", "frames").c_str());
        }
        messages.Write(")\n");
    }
    messages.Flush();
    return ResyncStatus(reader);
}

}  // namespace fstool
