// framescope: inspect, decrypt and make stream files of the framed video
// stream format, through the library's four exported functions.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "errors.h"
#include "framescope.h"
#include "item_table.h"
#include "platform.h"

namespace {

using namespace fstool;

const char kKeyRefusal[] =
    "a key is never taken from the command line, where other users can read it in the process "
    "list: use --key-file PATH, --key-env NAME, or type it at the prompt";

// CLI11 keeps references to the strings and fills them during parsing, so key and refused must
// live until then. A caller has to test refused afterwards, as parsing itself accepts --key.
void AddKeyOptions(CLI::App& command, KeyOptions& key, std::string& refused) {
    CLI::Option* file =
        command.add_option("--key-file", key.keyFile, "read the key from this file");
    CLI::Option* env =
        command.add_option("--key-env", key.keyEnv, "read the key from this environment variable");
    // Giving both options is a parse error, so at most one source of the key is named.
    file->excludes(env);
    // Only there to refuse it with a reason.
    command.add_option("--key", refused)->group("");
}

// Any other name fails while parsing, so a codec string left empty means the option was not given.
// ChooseCodec builds on that when it turns to the stream header.
void AddCodec(CLI::App& command, std::string& codec, const char* help) {
    command.add_option("--codec", codec, help)->check(CLI::IsMember({"h264", "h265"}));
}

// --frames and --time as given; read after parsing, where a UsageError
// gets its message and exit status.
struct SelectionText {
    std::string frames;
    std::string frameAlias;  // userdata --frame N, the same as --frames N
    std::string time;

    // An option not given leaves its text empty and the selection untouched. With both --frame and
    // --frames, both are parsed into the same selection, --frames second.
    void Apply(FrameSelection& selection) const {
        if (!frameAlias.empty()) ParseFrames(frameAlias, selection, "--frame");
        if (!frames.empty()) ParseFrames(frames, selection);
        if (!time.empty()) ParseTimeRange(time, selection);
    }
};

// Only stores the text, so a malformed range passes parsing and comes to light in Apply.
void AddSelection(CLI::App& command, SelectionText& text) {
    command.add_option("--frames", text.frames,
                       "only these frames: N, A:B (A to B-1), A: or :B, counted from 0");
    command.add_option("--time", text.time,
                       "only frames whose time is from FROM up to TO: FROM/TO, each "
                       "YYYY-MM-DDTHH:MM:SSZ or seconds (either may be left out)");
}

// Flushing stdout first keeps rows already printed ahead of the message when both streams go to
// the same place. The status is handed back so that a caller can report and return in one
// statement.
int Fail(const char* what, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "framescope: %s\n", what);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"framescope: inspect, decrypt and make stream files of the framed video format"};
    // Exactly one subcommand must be given; the dispatch at the end of main relies on it.
    app.require_subcommand(1);
    app.set_version_flag("--version", "framescope " + std::to_string(FRAMESCOPE_VERSION_MAJOR) +
                                          "." + std::to_string(FRAMESCOPE_VERSION_MINOR) + "." +
                                          std::to_string(FRAMESCOPE_VERSION_PATCH));
    const char* codecHelp = "codec of the frames (default: from the stream header, else h264)";

    // This and the option structs below are filled through references while parsing, so they stay
    // in main's scope until the chosen command has returned.
    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "the stream header and one row per frame");
    infoCommand->add_option("FILE", info.file, "stream file")->required();
    AddCodec(*infoCommand, info.codec, codecHelp);
    SelectionText infoSelection;
    AddSelection(*infoCommand, infoSelection);
    // One string serves every subcommand that takes a key, so a single test after parsing covers
    // them all.
    std::string refusedKey;
    AddKeyOptions(*infoCommand, info.key, refusedKey);
    infoCommand->add_flag("--json", info.json, "one JSON document");

    UserDataOptions userData;
    CLI::App* userDataCommand =
        app.add_subcommand("userdata", "every user-data item, one per line");
    userDataCommand->add_option("FILE", userData.file, "stream file")->required();
    SelectionText userDataSelection;
    // Has its own string, as the two options are separate and both may be given.
    userDataCommand->add_option("--frame", userDataSelection.frameAlias,
                                "only frame N (counted from 0): the same as --frames N");
    AddSelection(*userDataCommand, userDataSelection);
    AddKeyOptions(*userDataCommand, userData.key, refusedKey);
    // The accepted names come from ItemTypeChoices, so a mistyped type ends as a usage error
    // before the file is opened.
    userDataCommand->add_option("--type", userData.type, "only items of this type")
        ->check(CLI::IsMember(ItemTypeChoices()));
    AddCodec(*userDataCommand, userData.codec, codecHelp);
    userDataCommand->add_flag("--json", userData.json, "JSON Lines: one object per item");

    DecryptOptions decrypt;
    CLI::App* decryptCommand =
        app.add_subcommand("decrypt", "a copy of the stream with its frames decrypted");
    decryptCommand->add_option("FILE", decrypt.file, "stream file (only read)")->required();
    decryptCommand->add_option("-o,--output", decrypt.out, "the new stream file")->required();
    AddKeyOptions(*decryptCommand, decrypt.key, refusedKey);
    // With this flag RunDecrypt commits the output and returns kExitOk even if frames failed; the
    // printed counts are then what tells of the failures.
    decryptCommand->add_flag("--keep-failed", decrypt.keepFailed,
                             "write OUT even when frames fail, with those frames as they are");
    SelectionText decryptSelection;
    AddSelection(*decryptCommand, decryptSelection);

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand(
        "extract", "the frames' data as an H.264/H.265 Annex B elementary stream");
    extractCommand->add_option("FILE", extract.file, "stream file (only read)")->required();
    extractCommand->add_option("-o,--output", extract.out, "the new elementary stream")->required();
    SelectionText extractSelection;
    AddSelection(*extractCommand, extractSelection);
    AddKeyOptions(*extractCommand, extract.key, refusedKey);
    extractCommand->add_flag("--skip-encrypted", extract.skipEncrypted,
                             "without a key, leave the encrypted frames out");

    PackOptions pack;
    CLI::App* packCommand =
        app.add_subcommand("pack", "a stream file from an H.264/H.265 Annex B stream");
    packCommand->add_option("ANNEXB", pack.annexb, "elementary stream")->required();
    packCommand->add_option("-o,--output", pack.out, "the new stream file")->required();
    packCommand
        ->add_option("--codec", pack.codec,
                     "codec of the elementary stream (default: from its parameter sets)")
        ->check(CLI::IsMember({"h264", "h265"}));
    // The lower bound refuses a rate of 0 while parsing, before any command runs.
    packCommand->add_option("--fps", pack.fps, "frames per second (default 25)")
        ->check(CLI::Range(1u, 1000u));
    packCommand->add_option("--start-time", pack.startTime,
                            "time of the first frame, YYYY-MM-DDTHH:MM:SSZ or seconds since "
                            "1970 (default: now)");
    AddKeyOptions(*packCommand, pack.key, refusedKey);

    SampleOptions sample;
    CLI::App* sampleCommand =
        app.add_subcommand("sample", "the built-in sample stream and its key (OUT.key)");
    sampleCommand->add_option("-o,--output", sample.out, "the new stream file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reads an unknown first word as a missing subcommand.
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
            std::fprintf(stderr,
                         "framescope: unknown subcommand %s (info, userdata, decrypt, extract, "
                         "pack, sample; --help for more)\n",
                         argv[1]);
            return kExitUsage;
        }
        // CLI11 also reports --help and --version by throwing. For those, exit prints the text and
        // returns 0; its various error codes are all folded into kExitUsage.
        const int status = app.exit(error);
        return status == 0 ? kExitOk : kExitUsage;
    }
    // Tested before any command starts, so a key on the command line stops the run even if the
    // command would not have needed one. The refusal does not repeat the key.
    if (!refusedKey.empty()) {
        refusedKey.assign(refusedKey.size(), '\0');
        return Fail(kKeyRefusal, kExitUsage);
    }

    // Comes before any command, so that an interrupt can be noticed by the loops that poll
    // Interrupted() and end in InterruptedError, letting RunDecrypt stop before it commits its
    // output.
    platform::InstallInterruptHandler();
    try {
        // All four are applied whichever subcommand was chosen, since the texts of the others are
        // empty and change nothing. They stand inside the try block so that a UsageError about a
        // bad range is caught below.
        infoSelection.Apply(info.frames);
        userDataSelection.Apply(userData.frames);
        decryptSelection.Apply(decrypt.frames);
        extractSelection.Apply(extract.frames);
        // A subcommand converts to true when it was the one parsed. RunSample needs no test, as it
        // is the only one left after the five above.
        if (*infoCommand) return RunInfo(info);
        if (*userDataCommand) return RunUserData(userData);
        if (*decryptCommand) return RunDecrypt(decrypt);
        if (*extractCommand) return RunExtract(extract);
        if (*packCommand) return RunPack(pack);
        return RunSample(sample);
    } catch (const UsageError& error) {
        return Fail(error.what(), kExitUsage);
    } catch (const InputError& error) {
        return Fail(error.what(), kExitDamaged);
    } catch (const InterruptedError&) {
        return Fail("interrupted: nothing was written", kExitInterrupted);
    } catch (const std::exception& error) {
        // Last, because it would also take any more specific exception derived from
        // std::exception. Failures such as std::bad_alloc end here and share the exit status of
        // damaged input.
        return Fail(error.what(), kExitDamaged);
    }
}
