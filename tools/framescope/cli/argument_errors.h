// The tool's own words for a command line that the parser refused: which
// option or argument is wrong and how, from what the parser saw, rather
// than the parser's messages.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace fstool {

// The message for `error`, thrown while parsing into `parser` (the chosen
// command, or the tool's own parser when no command was chosen); without
// the command's name and the --help hint, which the caller adds.
std::string ArgumentErrorText(const CLI::App& parser, const CLI::ParseError& error);

// "framescope CMD --help" hint appended to an argument error of `command`
// (empty: the tool's own).
std::string WithHelpHint(const std::string& command, const std::string& message);

}  // namespace fstool
