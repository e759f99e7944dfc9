/*
 * Adds the options that commands share to a CLI11 parser and writes the exit status part of their
 * help. The Add functions bind each option to the caller's variable by reference, so that object
 * must stay alive and in place until the parse is over. Codec, key format, job count and the key's
 * source are checked during the parse. The frame and time texts are only stored then, and
 * SelectionText::Parse reads them when the command runs.
 */
#include "cli/option_helpers.h"

#include "cli/many_files.h"

namespace fstool {

void ParseArguments(CLI::App& app, int argc, char** argv) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> args;
    // Stopping above 0 leaves out the program's name: "tool info a" becomes {"a", "info"}.
    for (int i = argc - 1; i > 0; --i) args.emplace_back(argv[i]);
    app.parse(args);
}

std::string ExitStatusHelp(const ExitStatuses& statuses) {
    // ok and failed are joined on unchecked and may not be null; the other three are left out when
    // null.
    std::string text = std::string("Exit status: 0 ") + statuses.ok + "; 1 " + statuses.failed +
                       "; 2 wrong usage (options, values, the key's source, an OUT that is there";
    // Goes inside the bracket opened above, so it must come before the ")" is added.
    if (statuses.usage != nullptr) text += std::string(", ") + statuses.usage;
    text += ")";
    if (statuses.keptFailed != nullptr) text += std::string("; 3 ") + statuses.keptFailed;
    if (statuses.resynced != nullptr) text += std::string("; 4 ") + statuses.resynced;
    return text + "; 128 + N the signal N ended the run.";
}

void AddKeyOptions(CLI::App& command, KeyOptions& key, SharedOptions& shared) {
    // Empty, either would read as not given: a prompt, or no key.
    CLI::Option* file =
        command.add_option("--key-file", key.keyFile, "read the key from this file")
            ->check(NotEmpty("the key file's path"));
    CLI::Option* env =
        command.add_option("--key-env", key.keyEnv, "read the key from this environment variable")
            ->check(NotEmpty("the variable's name"));
    // Giving both options is a parse error, so a key has one source at most.
    file->excludes(env);
    command
        .add_option_function<std::string>(
            "--key-format",
            [&key](const std::string& form) {
                // The check below runs before this callback, so whatever is not "hex" here is
                // "raw". Without the option the callback does not run and keyFormat keeps its
                // default.
                key.keyFormat = form == "hex" ? KeyFormat::kHex : KeyFormat::kRaw;
            },
            "how the key is written: raw (its bytes, the default) or hex (2 to 32 hexadecimal "
            "digits)")
        ->check(OneOf({"raw", "hex"}))
        ->option_text("raw|hex");
    // Only there to refuse it with a reason.
    command.add_option("--key", shared.refusedKey)->group("");
}

// The match is exact, case included: with h264 and h265, "H264" gives "H264 is not one of h264,
// h265". The names are captured by copy because the validator outlives this call.
CLI::Validator OneOf(std::vector<std::string> names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return CLI::Validator(
        [names, list](std::string& value) -> std::string {
            for (const std::string& name : names) {
                if (value == name) return {};
            }
            // An empty value is shown as a pair of quotes, or the message would start with
            // nothing.
            return (value.empty() ? std::string("\"\"") : value) + " is not one of " + list;
        },
        "one of " + list);
}

CLI::Validator NotEmpty(const std::string& what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            // To CLI11 an empty result means the value is accepted; other text is the error.
            return value.empty() ? "empty: give " + what : std::string();
        },
        "");
}

// Builds a fresh selection on each call, so decrypt can call it twice and get the same result.
// With nothing given it is the default FrameSelection.
FrameSelection SelectionText::Parse() const {
    FrameSelection selection;
    if (frameAlias) ParseFrames(*frameAlias, selection, "--frame");
    if (frames) ParseFrames(*frames, selection);
    if (time) ParseTimeRange(*time, selection);
    return selection;
}

// The callbacks run only for options that were given, so an unset optional means not given.
CLI::Option* AddSelection(CLI::App& command, SelectionText& text) {
    CLI::Option* frames = command.add_option_function<std::string>(
        "--frames", [&text](const std::string& value) { text.frames = value; },
        "only these frames: N, A:B (A to B-1), A: or :B, counted from 0");
    command.add_option_function<std::string>(
        "--time", [&text](const std::string& value) { text.time = value; },
        "only frames whose time is from FROM up to TO: FROM/TO, each YYYY-MM-DDTHH:MM:SSZ or "
        "seconds (either may be left out)");
    return frames;
}

// Needs the pointer AddSelection returned for the same command, so that call comes first.
void AddFrameAlias(CLI::App& command, SelectionText& text, CLI::Option* frames) {
    command
        .add_option_function<std::string>(
            "--frame", [&text](const std::string& value) { text.frameAlias = value; },
            "only frame N (counted from 0): the same as --frames N, and not given with it")
        ->excludes(frames);
}

void AddCodec(CLI::App& command, std::string& codec, const char* help) {
    command.add_option("--codec", codec, help)->check(OneOf({"h264", "h265"}));
}

void AddForce(CLI::App& command, bool& force) {
    command.add_flag("-f,--force", force, "replace OUT when it is a file that is there");
}

void AddExact(CLI::App& command, bool& exact) {
    command.add_flag("--exact", exact,
                     "write the frames selected alone, not from the key frame at or before the "
                     "first of them (a decoder may not start there)");
}

void AddResync(CLI::App& command, bool& resync) {
    command.add_flag("--resync", resync,
                     "skip damaged bytes to the next plausible frame, report each range, exit 4");
}

CLI::Option* AddJson(CLI::App& command, bool& json, const char* help) {
    return command.add_flag("--json", json, help);
}

void AddFileArguments(CLI::App& command, FileArguments& arguments, const char* fileHelp) {
    // Being required, FILE leaves at least one entry after a parse, which Single() relies on when
    // it takes the front.
    command
        .add_option_function<std::vector<std::string>>(
            "FILE",
            [&arguments](const std::vector<std::string>& files) { arguments.files = files; },
            fileHelp)
        ->required();
    command.add_flag("-r,--recursive", arguments.recursive,
                     "a FILE that is a folder stands for every file under it, sorted by path");
    command
        .add_option("-j,--jobs", arguments.jobsText,
                    "files worked on at once, with several files (default: one per processor)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The lower bound is 1 because Jobs() keeps 0 for "one per processor".
                if (ParseDecimal(text, 1, kMaxFileJobs)) return {};
                return text + " is not " + ExpectedCount(1, kMaxFileJobs);
            },
            "N"))
        ->option_text("N");
}

// Reads the text again with the bounds of the parser's check, so a value that passed there is
// found here and fits an unsigned.
unsigned FileArguments::Jobs() const {
    if (jobsText.empty()) return 0;
    const std::optional<std::uint64_t> jobs = ParseDecimal(jobsText, 1, kMaxFileJobs);
    return jobs ? static_cast<unsigned>(*jobs) : 0;
}

}  // namespace fstool
