// The tool's commands as a table: each command's file declares its options,
// help and run function, and adds itself to the parser with one of the
// functions below; main() parses, runs the chosen one and turns what ended
// it into a message and an exit status (errors.h).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace fstool {

// What main needs to know of a run besides its status.
struct CommandRun {
    // The command wrote its JSON document (one with "error" set, when it
    // failed); else a failure with --json gets main's failure document.
    bool documentWritten = false;
};

struct Command {
    CLI::App* app = nullptr;
    std::function<int(CommandRun&)> run;
};

// Options shared by all commands' parsers.
struct SharedOptions {
    std::string refusedKey;  // --key, refused with its reason
};

Command AddInfoCommand(CLI::App& app, SharedOptions& shared);
Command AddUserDataCommand(CLI::App& app, SharedOptions& shared);
Command AddDecryptCommand(CLI::App& app, SharedOptions& shared);
Command AddExtractCommand(CLI::App& app, SharedOptions& shared);
Command AddReportCommand(CLI::App& app, SharedOptions& shared);
Command AddPackCommand(CLI::App& app, SharedOptions& shared);
Command AddSampleCommand(CLI::App& app, SharedOptions& shared);

// In the order of `framescope --help`.
inline constexpr Command (*kCommands[])(CLI::App&, SharedOptions&) = {
    AddInfoCommand,   AddUserDataCommand, AddDecryptCommand, AddExtractCommand,
    AddReportCommand, AddPackCommand,     AddSampleCommand,
};

}  // namespace fstool
