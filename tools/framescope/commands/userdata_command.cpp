// `userdata FILE`: every item that the library decodes, one per line (one
// per output for the outputs item), as text or JSON Lines.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/many_files.h"
#include "cli/option_helpers.h"
#include "os/platform.h"
#include "output/append_number.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/output_capture.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "reading/frame_walk.h"
#include "reading/library_calls.h"
#include "reading/library_log.h"

namespace fstool {

namespace {

// `line`: kept from item to item, so that its room is made once.
void PrintItem(std::size_t frameIndex, const UserDataItem& item, std::string& line) {
    line.assign("frame=");
    AppendNumber(line, frameIndex);
    line += " type=";
    line += KindName(item.kind);
    if (item.kind == ItemKind::Outputs) {
        line += " output=";
        AppendNumber(line, item.outputIndex);
    }
    line += " length=";
    AppendNumber(line, item.data.size());
    line += " value=";
    if (item.kind == ItemKind::Time) {
        const std::uint32_t seconds = TimeItemSeconds(item.data);
        AppendIsoUtc(seconds, line);
        line += " seconds=";
        AppendNumber(line, seconds);
    } else {
        line += Hex(item.data);
    }
    line += '\n';
    StandardOutput().Write(line);
}

struct UserDataOptions {
    FileArguments files;
    std::string codec;
    std::string type = "all";
    SelectionText selection;
    KeyOptions key;
    bool json = false;
    bool resync = false;
};

// One file's items. `batch`: the file is one of many, its lines carry "file".
int RunUserData(const UserDataOptions& options, const std::string& file,
                const std::function<std::optional<Key>()>& key, bool batch) {
    const std::optional<int> queryType = QueryTypeOfName(options.type);
    if (!queryType) throw ArgumentError("unknown item type " + options.type);

    WalkOptions settings(file, options.resync, options.selection.Parse(), "userdata");
    // Read ahead by two threads, reading the file costs less than the
    // frames' work whatever their size; by one (where a file cannot be read
    // at an offset), more than it saves on large frames.
    settings.readAhead = platform::CanReadAt() ? StreamReader::ReadAheadUse::Always
                                               : StreamReader::ReadAheadUse::SmallFrames;
    settings.codec = options.codec;
    settings.writesStandardOutput = true;
    settings.frameTimes = false;  // the time items are items like the others
    FrameWalk walk(settings, key());
    std::string text;  // the line of each item, its room reused
    while (walk.Next()) {
        const WalkedFrame& f = walk.Frame();
        if (f.readable.empty()) continue;
        // A later segment's frames are read with its codec.
        const int videoType = walk.Codec().videoType;
        for (const UserDataItem& item : FrameUserData(f.readable, videoType, *queryType)) {
            if (options.json) {
                const Json line = ItemJson(f.index, f.offset, f.header, item);
                StandardOutput().Write(JsonText(batch ? WithFile(line, file) : line) + "\n");
            } else {
                PrintItem(f.index, item, text);
            }
        }
    }
    StandardOutput().Flush();
    // Frames left unread are said on standard error: the listing itself
    // stays one item a line.
    const WalkCounts& counts = walk.Counts();
    FlushLibraryLog();  // the library's records of those frames come first
    if (counts.noKey > 0) {
        WriteStandardError("framescope: " + walk.Path() + ": " +
                           Plural(counts.noKey, "frame", "frames") + " of " +
                           std::to_string(counts.selected) +
                           " encrypted and not read (no key: give --key-file or --key-env to "
                           "read them)\n");
    }
    if (counts.wrongKey > 0) {
        WriteStandardError("framescope: " + walk.Path() + ": " +
                           Plural(counts.wrongKey, "frame", "frames") + " of " +
                           std::to_string(counts.selected) +
                           " not read: the key did not decrypt them (wrong key or damaged "
                           "frame)\n");
    }
    return walk.Finish();
}

// Many files: the selection, the type and the key are checked once, before
// any file is read.
int RunUserDataFiles(const UserDataOptions& options) {
    if (!QueryTypeOfName(options.type)) throw UsageError("unknown item type " + options.type);
    options.selection.Parse();
    const std::optional<Key> key = GivenKey(options.key);
    const std::vector<std::string> files = ExpandFiles(options.files);
    return RunFiles(files, {"userdata", options.json, options.files.Jobs()},
                    [&](const std::string& file, CommandRun&) {
                        return RunUserData(
                            options, file, [&] { return CopyKey(key); }, true);
                    });
}

}  // namespace

Command AddUserDataCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<UserDataOptions>();
    CLI::App* command = app.add_subcommand("userdata", "every user-data item, one per line");
    command->footer(ExitStatusHelp({"read to the end",
                                    "damaged or unreadable input, a failed write, a key that fits "
                                    "no frame",
                                    "a selection that selects nothing, --frame N past the end",
                                    nullptr, "--resync skipped damage"}) +
                    kManyFilesStatusHelp);
    AddFileArguments(*command, options->files, kFilesHelp);
    CLI::Option* frames = AddSelection(*command, options->selection);
    AddFrameAlias(*command, options->selection, frames);
    AddKeyOptions(*command, options->key, shared);
    command->add_option("--type", options->type, "only items of this type")
        ->check(OneOf(ItemTypeChoices()));
    AddCodec(*command, options->codec);
    AddJson(*command, options->json, "JSON Lines: one object per item; a failure, a last line");
    AddResync(*command, options->resync);
    return {command, [options](CommandRun&) {
                if (!options->files.Many()) {
                    return RunUserData(
                        *options, options->files.Single(), [&] { return GivenKey(options->key); },
                        false);
                }
                return RunUserDataFiles(*options);
            }};
}

}  // namespace fstool
