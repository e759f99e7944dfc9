// framescope: inspect, decrypt and make stream files of the framed video
// stream format, through the library's four exported functions.
#include <CLI/CLI.hpp>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "framescope.h"
#include "os/platform.h"
#include "output/item_table.h"
#include "output/text_output.h"
#include "reading/library_log.h"

namespace {

using namespace fstool;

const char kKeyRefusal[] =
    "a key is never taken from the command line, where other users can read it in the process "
    "list: use --key-file PATH, --key-env NAME, or type it at the prompt";
const char kSubcommands[] = "info, userdata, decrypt, extract, report, pack, sample";

// A choice among names, with a message that lists them.
CLI::Validator OneOf(std::vector<std::string> names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return CLI::Validator(
        [names, list](std::string& value) -> std::string {
            for (const std::string& name : names) {
                if (value == name) return {};
            }
            return value + " is not one of " + list;
        },
        "one of " + list);
}

void AddKeyOptions(CLI::App& command, KeyOptions& key, std::string& refused) {
    CLI::Option* file =
        command.add_option("--key-file", key.keyFile, "read the key from this file");
    CLI::Option* env =
        command.add_option("--key-env", key.keyEnv, "read the key from this environment variable");
    file->excludes(env);
    command
        .add_option_function<std::string>(
            "--key-format",
            [&key](const std::string& form) {
                key.keyFormat = form == "hex" ? KeyFormat::kHex : KeyFormat::kRaw;
            },
            "how the key is written: raw (its bytes, the default) or hex (2 to 32 hexadecimal "
            "digits)")
        ->check(OneOf({"raw", "hex"}))
        ->option_text("raw|hex");
    // Only there to refuse it with a reason.
    command.add_option("--key", refused)->group("");
}

// --frames and --time as given; read after parsing, where a UsageError
// gets its message and exit status.
struct SelectionText {
    std::string frames;
    std::string frameAlias;  // userdata --frame N, the same as --frames N
    std::string time;

    void Apply(FrameSelection& selection) const {
        if (!frameAlias.empty()) ParseFrames(frameAlias, selection, "--frame");
        if (!frames.empty()) ParseFrames(frames, selection);
        if (!time.empty()) ParseTimeRange(time, selection);
    }
};

void AddSelection(CLI::App& command, SelectionText& text) {
    command.add_option("--frames", text.frames,
                       "only these frames: N, A:B (A to B-1), A: or :B, counted from 0");
    command.add_option("--time", text.time,
                       "only frames whose time is from FROM up to TO: FROM/TO, each "
                       "YYYY-MM-DDTHH:MM:SSZ or seconds (either may be left out)");
}

void AddCodec(CLI::App& command, std::string& codec, const char* help) {
    command.add_option("--codec", codec, help)->check(OneOf({"h264", "h265"}));
}

void AddForce(CLI::App& command, bool& force) {
    command.add_flag("-f,--force", force, "replace OUT when it is a file that is there");
}

void AddResync(CLI::App& command, bool& resync) {
    command.add_flag("--resync", resync,
                     "skip damaged bytes to the next plausible frame, report each range, exit 4");
}

int Fail(const std::string& what, int status) {
    FlushLibraryLog();
    std::fflush(stdout);
    std::fprintf(stderr, "framescope: %s\n", what.c_str());
    return status;
}

// "The following argument ..." reads "the following argument ..." after a
// colon; "FILE is required" stays as it is.
std::string Lowercased(std::string text) {
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// CLI11's message for a wrong command line, as one line of the tool's.
int UsageFailure(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) {
        if (argc <= 1) {
            std::fprintf(stderr, "framescope: a command is needed\n%s", app.help().c_str());
            return kExitUsage;
        }
        // CLI11 reads an unknown first word as a missing subcommand.
        if (argv[1][0] != '-') {
            return Fail(std::string("unknown command ") + argv[1] + " (" + kSubcommands +
                            "; framescope --help for more)",
                        kExitUsage);
        }
        return Fail(Lowercased(error.what()) + " (framescope --help for more)", kExitUsage);
    }
    const std::string name = chosen.front()->get_name();
    return Fail(
        name + ": " + Lowercased(error.what()) + " (framescope " + name + " --help for more)",
        kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ReserveStandardStreams();
    CLI::App app{"framescope: inspect, decrypt and make stream files of the framed video format",
                 "framescope"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "framescope " + std::to_string(FRAMESCOPE_VERSION_MAJOR) +
                                          "." + std::to_string(FRAMESCOPE_VERSION_MINOR) + "." +
                                          std::to_string(FRAMESCOPE_VERSION_PATCH));
    const char* codecHelp = "codec of the frames (default: from the stream header, else h264)";
    const char* fileHelp = "stream file (- reads standard input)";
    const char* outHelp = "the new stream file (- writes standard output)";

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "the stream header and one row per frame");
    infoCommand->add_option("FILE", info.file, fileHelp)->required();
    AddCodec(*infoCommand, info.codec, codecHelp);
    SelectionText infoSelection;
    AddSelection(*infoCommand, infoSelection);
    std::string refusedKey;
    AddKeyOptions(*infoCommand, info.key, refusedKey);
    infoCommand->add_flag("--json", info.json, "one JSON document");
    AddResync(*infoCommand, info.resync);

    UserDataOptions userData;
    CLI::App* userDataCommand =
        app.add_subcommand("userdata", "every user-data item, one per line");
    userDataCommand->add_option("FILE", userData.file, fileHelp)->required();
    SelectionText userDataSelection;
    userDataCommand->add_option("--frame", userDataSelection.frameAlias,
                                "only frame N (counted from 0): the same as --frames N");
    AddSelection(*userDataCommand, userDataSelection);
    AddKeyOptions(*userDataCommand, userData.key, refusedKey);
    userDataCommand->add_option("--type", userData.type, "only items of this type")
        ->check(OneOf(ItemTypeChoices()));
    AddCodec(*userDataCommand, userData.codec, codecHelp);
    userDataCommand->add_flag("--json", userData.json, "JSON Lines: one object per item");
    AddResync(*userDataCommand, userData.resync);

    DecryptOptions decrypt;
    CLI::App* decryptCommand =
        app.add_subcommand("decrypt", "a copy of the stream with its frames decrypted");
    decryptCommand
        ->add_option("FILE", decrypt.file, "stream file, only read (- reads standard input)")
        ->required();
    decryptCommand->add_option("-o,--output", decrypt.out, outHelp)->required();
    AddKeyOptions(*decryptCommand, decrypt.key, refusedKey);
    decryptCommand->add_flag("--keep-failed", decrypt.keepFailed,
                             "write OUT even when frames fail, with those frames as they are "
                             "(exit status 3)");
    AddForce(*decryptCommand, decrypt.force);
    decryptCommand->add_flag("--json", decrypt.json, "the summary as one JSON object");
    AddResync(*decryptCommand, decrypt.resync);
    SelectionText decryptSelection;
    AddSelection(*decryptCommand, decryptSelection);

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand(
        "extract", "the frames' data as an H.264/H.265 Annex B elementary stream");
    extractCommand->add_option("FILE", extract.file, fileHelp)->required();
    extractCommand
        ->add_option("-o,--output", extract.out,
                     "the new elementary stream (- writes standard output)")
        ->required();
    SelectionText extractSelection;
    AddSelection(*extractCommand, extractSelection);
    AddKeyOptions(*extractCommand, extract.key, refusedKey);
    extractCommand->add_flag("--skip-encrypted", extract.skipEncrypted,
                             "without a key, leave the encrypted frames out");
    AddForce(*extractCommand, extract.force);
    extractCommand->add_flag("--json", extract.json, "the summary as one JSON object");
    AddResync(*extractCommand, extract.resync);

    PackOptions pack;
    CLI::App* packCommand =
        app.add_subcommand("pack", "a stream file from an H.264/H.265 Annex B stream");
    packCommand->add_option("ANNEXB", pack.annexb, "elementary stream (- reads standard input)")
        ->required();
    packCommand->add_option("-o,--output", pack.out, outHelp)->required();
    packCommand
        ->add_option("--codec", pack.codec,
                     "codec of the elementary stream (default: from its parameter sets)")
        ->check(OneOf({"h264", "h265"}));
    packCommand
        ->add_option_function<std::string>(
            "--fps", [&pack](const std::string& value) { pack.fps = ParseFrameRate(value); },
            "frames per second, N or N/D (30000/1001 for 29.97; default: the stream's own "
            "timing, else 25)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (ParseFrameRate(value)) return {};
                return value +
                       " is not a frame rate: N or N/D frames a second (30000/1001 for 29.97), "
                       "from 1 to 1000";
            },
            "N[/D]"));
    packCommand->add_option("--start-time", pack.startTime,
                            "time of the first frame, YYYY-MM-DDTHH:MM:SSZ or seconds since "
                            "1970 (default: now)");
    AddKeyOptions(*packCommand, pack.key, refusedKey);
    AddForce(*packCommand, pack.force);
    packCommand->add_flag("--json", pack.json, "the summary as one JSON object");

    ReportOptions report;
    CLI::App* reportCommand =
        app.add_subcommand("report", "one self-contained HTML page that shows the recording");
    reportCommand->add_option("FILE", report.file, "stream file (only read)")->required();
    reportCommand->add_option("-o,--output", report.out, "the HTML page")->required();
    AddCodec(*reportCommand, report.codec, codecHelp);
    SelectionText reportSelection;
    AddSelection(*reportCommand, reportSelection);
    AddKeyOptions(*reportCommand, report.key, refusedKey);
    AddResync(*reportCommand, report.resync);
    AddForce(*reportCommand, report.force);

    SampleOptions sample;
    CLI::App* sampleCommand =
        app.add_subcommand("sample", "the built-in sample stream and its key (OUT.key)");
    sampleCommand->add_option("-o,--output", sample.out, outHelp)->required();
    AddForce(*sampleCommand, sample.force);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        return UsageFailure(app, error, argc, argv);
    }
    if (!refusedKey.empty()) {
        refusedKey.assign(refusedKey.size(), '\0');
        return Fail(kKeyRefusal, kExitUsage);
    }

    platform::InstallInterruptHandler();
    StartLibraryLog();
    try {
        infoSelection.Apply(info.frames);
        userDataSelection.Apply(userData.frames);
        decryptSelection.Apply(decrypt.frames);
        extractSelection.Apply(extract.frames);
        reportSelection.Apply(report.frames);
        int status = kExitOk;
        if (*infoCommand) {
            status = RunInfo(info);
        } else if (*userDataCommand) {
            status = RunUserData(userData);
        } else if (*decryptCommand) {
            status = RunDecrypt(decrypt);
        } else if (*extractCommand) {
            status = RunExtract(extract);
        } else if (*reportCommand) {
            status = RunReport(report);
        } else if (*packCommand) {
            status = RunPack(pack);
        } else {
            status = RunSample(sample);
        }
        FlushLibraryLog();
        CloseStandardOutput();
        return status;
    } catch (const UsageError& error) {
        return Fail(error.what(), kExitUsage);
    } catch (const InputError& error) {
        return Fail(error.what(), kExitDamaged);
    } catch (const OutputError& error) {
        return Fail(error.what(), kExitDamaged);
    } catch (const InterruptedError&) {
        const int signal = platform::InterruptSignal();
        // The reader of the output went away: nobody is left to tell.
        if (platform::BrokenPipe()) return kExitSignalBase + signal;
        return Fail("interrupted by signal " + std::to_string(signal) +
                        "; unfinished output files were removed",
                    kExitSignalBase + signal);
    } catch (const std::exception& error) {
        return Fail(error.what(), kExitDamaged);
    }
}
