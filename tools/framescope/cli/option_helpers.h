// The options that several commands share, added to a command's parser the
// same way everywhere.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "reading/frame_selection.h"
#include "reading/key_input.h"

namespace fstool {

inline constexpr const char* kFileHelp = "stream file (- reads standard input)";
inline constexpr const char* kFilesHelp =
    "stream files (- reads standard input, as the only FILE), or folders with --recursive";
inline constexpr const char* kOutHelp = "the new stream file (- writes standard output)";
inline constexpr const char* kCodecHelp =
    "codec of the frames (default: from the stream header, else h264)";

// CLI11's parse of the command line (its exceptions as it throws them).
void ParseArguments(CLI::App& app, int argc, char** argv);

// What a command's exit statuses mean to it, for the footer of its --help;
// the statuses mean the same in every command (errors.h).
struct ExitStatuses {
    const char* ok;
    const char* failed;
    const char* usage = nullptr;  // besides what is wrong usage in every command
    const char* keptFailed = nullptr;
    const char* resynced = nullptr;
};
std::string ExitStatusHelp(const ExitStatuses& statuses);
// The same footer for a command that takes several files.
inline constexpr const char* kManyFilesStatusHelp =
    " With several files: 1 when any file failed (each failure said with its file's name), else "
    "4 when any was resynced, else 0.";

void AddKeyOptions(CLI::App& command, KeyOptions& key, SharedOptions& shared);

// A choice among names, with a message that lists them.
CLI::Validator OneOf(std::vector<std::string> names);
// A value that may not be empty; `what` says what to give.
CLI::Validator NotEmpty(const std::string& what);

// --frames and --time as given (none: not given); read when the command
// runs, where an ArgumentError gets its message and exit status.
struct SelectionText {
    std::optional<std::string> frames;
    std::optional<std::string> frameAlias;  // userdata --frame N, the same as --frames N
    std::optional<std::string> time;

    FrameSelection Parse() const;
};
// Adds --frames and --time; returns --frames, for a command that adds an
// option that excludes it.
CLI::Option* AddSelection(CLI::App& command, SelectionText& text);
// userdata's --frame N beside --frames, which it excludes.
void AddFrameAlias(CLI::App& command, SelectionText& text, CLI::Option* frames);

void AddCodec(CLI::App& command, std::string& codec, const char* help = kCodecHelp);
void AddForce(CLI::App& command, bool& force);
// The clip commands start a selection at the key frame before it.
void AddExact(CLI::App& command, bool& exact);
void AddResync(CLI::App& command, bool& resync);
CLI::Option* AddJson(CLI::App& command, bool& json, const char* help);

}  // namespace fstool
