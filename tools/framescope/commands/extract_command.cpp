// `extract FILE -o OUT`: the frames' data, the Annex B access units, one
// after the other: a raw H.264/H.265 elementary stream that video tools
// read. Encrypted frames are decrypted in memory with the key; without one
// they stop the run unless --skip-encrypted leaves them out. A selection
// starts at the key frame at or before its first frame, with the parameter
// sets in force there, so that it decodes from its start; --exact writes
// the frames selected alone. The frames come through the one frame walk
// (frame_walk.h). FILE is only
// read; OUT appears whole or not at all.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "building/stream_builder.h"
#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/option_helpers.h"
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
#include "reading/frame_walk.h"
#include "reading/library_calls.h"

namespace fstool {

namespace {

// A frame written as it came from the file, by its place there.
struct DamagedFrame {
    std::size_t index = 0;
    std::uint64_t offset = 0;
};

// "frame 3"; a frame before the first one selected was added before the
// selection, from the key frame the clip starts with.
std::string FrameName(std::size_t index, std::optional<std::size_t> firstSelected) {
    std::string name = "frame " + std::to_string(index);
    if (firstSelected && index < *firstSelected) {
        name += " (before the selection, from the key frame that starts it: --exact leaves it out)";
    }
    return name;
}

struct ExtractOptions {
    std::string file;
    std::string out;
    SelectionText selection;
    KeyOptions key;
    bool exact = false;  // the frames selected alone, not from the key frame before them
    bool skipEncrypted = false;
    bool stripUserData = false;  // the type-240 SEI left out of the units written
    bool force = false;
    bool json = false;
    bool resync = false;
};

int RunExtract(const ExtractOptions& options, CommandRun& run) {
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    WalkOptions settings(options.file, options.resync, options.selection.Parse(), "extract");
    settings.notWritten = "; " + options.out + " not written";
    ClipFeed clip(settings.selection, options.exact);
    // The frames before the selection may open the clip.
    settings.unselectedToo = clip.ReadsBeforeFirst();
    FrameWalk walk(settings, GivenKey(options.key));

    std::size_t written = 0;
    std::size_t skipped = 0;
    std::uint64_t bytes = 0;
    std::size_t stripped = 0;  // user-data SEI NAL units left out
    // Frames to write that the key did not decrypt before it decrypted any
    // (without --resync; with it the walk skips them as damage): the key may
    // not fit (the walk says so), or they are damaged.
    std::vector<DamagedFrame> failed;
    std::optional<std::size_t> firstSelected;
    const auto damaged = [&](const DamagedFrame& frame) {
        return InputError(walk.Path(), frame.offset,
                          FrameName(frame.index, firstSelected) +
                              ": the key does not decrypt it (wrong key or damaged frame); " +
                              options.out + " not written");
    };
    const ClipFeed::Write write = [&](std::size_t index, std::uint64_t offset,
                                      Readability readability, std::span<const std::uint8_t> data) {
        if (readability == Readability::NoKey) {
            if (options.skipEncrypted) {
                ++skipped;
                return;
            }
            throw UsageError(walk.Path() + ": " + FrameName(index, firstSelected) +
                             " is encrypted: give its key with --key-file or --key-env, or "
                             "--skip-encrypted to leave the encrypted frames out; " +
                             options.out + " not written");
        }
        const DamagedFrame frame{index, offset};
        if (readability == Readability::WrongKey) {
            if (walk.KeyProven()) throw damaged(frame);
            failed.push_back(frame);
            return;
        }
        // The key decrypts this one: those before that it did not are damaged.
        if (!failed.empty() && readability == Readability::Decrypted) throw damaged(failed.front());
        if (options.stripUserData) {
            // The codec of the segment being read.
            const framebuild::Codec codec = walk.Codec().Codec();
            const framebuild::Bytes unit =
                WithoutUserDataSei(codec, data, framebuild::SplitNalUnits(data), stripped);
            out.Write(unit);
            bytes += unit.size();
        } else {
            out.Write(data);
            bytes += data.size();
        }
        ++written;
    };
    while (walk.Next()) {
        const WalkedFrame& f = walk.Frame();
        if (f.selected && !firstSelected) firstSelected = f.index;
        if (clip.Frame(walk.Reader(), f.readability, f.Data(), false, f.selected, write)) {
            WarnNotKeyFrame(walk.Path(), f.index);
        }
    }
    const int status = walk.Finish();
    if (!failed.empty()) throw damaged(failed.front());
    if (platform::Interrupted()) throw InterruptedError();
    out.Commit();
    // With the stream on standard output, the summary goes to standard error.
    const std::string outName = out.IsStandardOutput() ? "standard output" : out.Name();
    const std::size_t decrypted = walk.Counts().decrypted;
    if (options.json) {
        const Json summary = {{"schema", kJsonSchemaVersion},
                              {"command", "extract"},
                              {"input", walk.Path()},
                              {"output", outName},
                              {"access_units", written},
                              {"bytes", bytes},
                              {"decrypted", decrypted},
                              {"skipped_encrypted", skipped},
                              {"stripped_user_data", stripped},
                              {"added_before_selection", AddedBefore(clip)},
                              {"parameter_sets_added", ParameterSetsAdded(clip)},
                              {"error", nullptr}};
        messages.Write(JsonText(summary) + "\n");
        run.documentWritten = true;
    } else {
        messages.Printf("wrote %s: %s, %llu bytes (%zu decrypted", outName.c_str(),
                        Plural(written, "access unit", "access units").c_str(),
                        static_cast<unsigned long long>(bytes), decrypted);
        if (skipped > 0) {
            messages.Printf(", %s encrypted left out", Plural(skipped, "frame", "frames").c_str());
        }
        if (options.stripUserData) {
            messages.Printf(", %s left out",
                            Plural(stripped, "user-data SEI", "user-data SEIs").c_str());
        }
        messages.Write(ClipStartText(clip));
        messages.Write(")\n");
    }
    messages.Flush();
    return status;
}

}  // namespace

Command AddExtractCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract", "the frames' data as an H.264/H.265 Annex B elementary stream");
    command->footer(
        ExitStatusHelp({"OUT written",
                        "damaged or unreadable input, a failed write, a frame the key "
                        "does not decrypt, a key that fits no frame (OUT not written)",
                        "a selection that selects nothing, an encrypted frame without "
                        "a key or --skip-encrypted",
                        nullptr, "--resync skipped damage (OUT written without the damage)"}));
    command->add_option("FILE", options->file, kFileHelp)->required();
    command
        ->add_option("-o,--output", options->out,
                     "the new elementary stream (- writes standard output)")
        ->required();
    AddSelection(*command, options->selection);
    AddExact(*command, options->exact);
    AddKeyOptions(*command, options->key, shared);
    command->add_flag("--skip-encrypted", options->skipEncrypted,
                      "without a key, leave the encrypted frames out");
    command->add_flag("--strip-user-data", options->stripUserData,
                      "leave the frames' user data (the type-240 SEI) out of the access units, "
                      "so that a new pack's is the only one");
    AddForce(*command, options->force);
    AddJson(*command, options->json, "the summary as one JSON object");
    AddResync(*command, options->resync);
    return {command, [options](CommandRun& run) { return RunExtract(*options, run); }};
}

}  // namespace fstool
