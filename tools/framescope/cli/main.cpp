// framescope: inspect, decrypt and make stream files of the framed video
// stream format, through the library's four exported functions. main()
// parses, runs the chosen command (command_table.h) and turns what ended it
// into one message, a JSON failure document with --json, and the exit
// status of errors.h.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include "cli/argument_errors.h"
#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/failure_document.h"
#include "cli/option_helpers.h"
#include "framescope.h"
#include "os/platform.h"
#include "output/json_output.h"
#include "output/text_output.h"
#include "reading/library_log.h"

namespace {

using namespace fstool;

const char kKeyRefusal[] =
    "a key is never taken from the command line, where other users can read it in the process "
    "list: use --key-file PATH, --key-env NAME, or type it at the prompt";

// The message on standard error; with --json, the failure document too,
// unless the command wrote its own.
int Fail(const Command* command, const CommandRun& run, const std::string& message,
         const Json& error, int status) {
    FlushLibraryLog();
    std::fflush(stdout);
    std::fprintf(stderr, "framescope: %s\n", message.c_str());
    if (command != nullptr && !run.documentWritten) WriteFailureDocument(*command, error);
    return status;
}

int Fail(const Command* command, const CommandRun& run, const std::string& message, int status) {
    return Fail(command, run, message, ErrorJson(message, message), status);
}

// A wrong command line, in the tool's words, with the --help hint.
int UsageFailure(CLI::App& app, const std::vector<Command>& commands, const Command* chosen,
                 const CLI::ParseError& error, int argc, char** argv) {
    if (chosen == nullptr && argc <= 1) {
        std::fprintf(stderr, "framescope: a command is needed\n%s", app.help().c_str());
        return kExitUsage;
    }
    // CLI11 reads an unknown first word as a missing subcommand.
    if (chosen == nullptr && argv[1][0] != '-') {
        std::string names;
        for (const Command& command : commands) {
            names += (names.empty() ? "" : ", ") + command.app->get_name();
        }
        return Fail(nullptr, {},
                    std::string("unknown command ") + argv[1] + " (" + names +
                        "; framescope --help for more)",
                    kExitUsage);
    }
    if (chosen == nullptr)
        return Fail(nullptr, {}, WithHelpHint("", ArgumentErrorText(app, error)), kExitUsage);
    return Fail(chosen, {},
                WithHelpHint(chosen->app->get_name(), ArgumentErrorText(*chosen->app, error)),
                kExitUsage);
}

// --help and --version: their text is written like any other output, so
// that a write that fails is an exit status 1 with its message.
int PrintAndExit(CLI::App& app, const CLI::Error& request) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(request, out, err);
    try {
        StandardOutput().Write(out.str());
        CloseStandardOutput();
    } catch (const OutputError& error) {
        std::fprintf(stderr, "framescope: %s\n", error.what());
        return kExitFailed;
    } catch (const InterruptedError&) {
        return kExitSignalBase + platform::InterruptSignal();
    }
    std::fputs(err.str().c_str(), stderr);
    return status;
}

constexpr std::size_t kOutputBufferSize = 256u << 10;

}  // namespace

int main(int argc, char** argv) {
    platform::ReserveStandardStreams();
    // Into a file or a pipe, in large writes: the listing of a long
    // recording is tens of megabytes, and the C library's own buffer of a
    // few KB made a write for each few dozen frames.
    // (With no buffer given, the C library takes its own size.)
    static char outputBuffer[kOutputBufferSize];
    if (!platform::IsTerminal(stdout)) {
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    }
    CLI::App app{"framescope: inspect, decrypt and make stream files of the framed video format",
                 "framescope"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "framescope " + std::to_string(FRAMESCOPE_VERSION_MAJOR) +
                                          "." + std::to_string(FRAMESCOPE_VERSION_MINOR) + "." +
                                          std::to_string(FRAMESCOPE_VERSION_PATCH));
    SharedOptions shared;
    std::vector<Command> commands;
    for (const auto add : kCommands) commands.push_back(add(app, shared));
    const auto chosen = [&]() -> const Command* {
        for (const Command& command : commands) {
            if (command.app->parsed()) return &command;
        }
        return nullptr;
    };

    try {
        ParseArguments(app, argc, argv);
    } catch (const CLI::Success& request) {
        return PrintAndExit(app, request);
    } catch (const CLI::ParseError& error) {
        return UsageFailure(app, commands, chosen(), error, argc, argv);
    }
    const Command* command = chosen();
    if (command == nullptr) return kExitUsage;  // the parser asks for one
    CommandRun run;
    if (!shared.refusedKey.empty()) {
        shared.refusedKey.assign(shared.refusedKey.size(), '\0');
        return Fail(command, run, kKeyRefusal, kExitUsage);
    }

    platform::InstallInterruptHandler();
    StartLibraryLog();
    try {
        const int status = command->run(run);
        FlushLibraryLog();
        CloseStandardOutput();
        return status;
    } catch (const ArgumentError& error) {
        return Fail(command, run, WithHelpHint(command->app->get_name(), error.what()), kExitUsage);
    } catch (const UsageError& error) {
        return Fail(command, run, error.what(), kExitUsage);
    } catch (const InputError& error) {
        return Fail(command, run, error.what(), ErrorJson(error), kExitFailed);
    } catch (const OutputError& error) {
        return Fail(command, run, error.what(), kExitFailed);
    } catch (const InterruptedError&) {
        const int signal = platform::InterruptSignal();
        // The reader of the output went away: nobody is left to tell.
        if (platform::BrokenPipe()) return kExitSignalBase + signal;
        return Fail(command, run, InterruptedMessage(signal), kExitSignalBase + signal);
    } catch (const std::exception& error) {
        return Fail(command, run, error.what(), kExitFailed);
    }
}
