// What can end a run of the tool, and the exit status of each.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace fstool {

// One meaning for each status, in every command.
enum ExitStatus : int {
    kExitOk = 0,
    // An input or output failure: damaged or unreadable input, a failed
    // write, frames that failed to decrypt, a key that fits no frame.
    kExitFailed = 1,
    // Wrong usage: options, arguments, the key's source, an OUT that is
    // there, a selection that selects nothing.
    kExitUsage = 2,
    kExitKeptFailed = 3,  // decrypt --keep-failed wrote OUT, but frames failed to decrypt
    kExitResynced = 4,    // --resync skipped damage; the rest was read and done
    // An interrupted run ends with 128 + the signal: 129 SIGHUP, 130 SIGINT,
    // 141 SIGPIPE, 143 SIGTERM.
    kExitSignalBase = 128,
};

// The input cannot be used. The message names the file and, where there is
// one, the offset of the fault.
class InputError : public std::runtime_error {
  public:
    InputError(const std::string& file, std::optional<std::uint64_t> offset,
               const std::string& detail)
        : std::runtime_error(Compose(file, offset, detail)), offset_(offset), detail_(detail) {}

    std::optional<std::uint64_t> Offset() const { return offset_; }
    const std::string& Detail() const { return detail_; }

  private:
    static std::string Compose(const std::string& file, std::optional<std::uint64_t> offset,
                               const std::string& detail) {
        std::string text = file + ": ";
        if (offset) text += "offset " + std::to_string(*offset) + ": ";
        return text + detail;
    }

    std::optional<std::uint64_t> offset_;
    std::string detail_;
};

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An option's value or a combination of options is wrong as written on the
// command line: said like the parser's refusals, with the command's name
// and its --help hint.
class ArgumentError : public UsageError {
  public:
    using UsageError::UsageError;
};

// A write failed: to standard output, or to OUT. The message names where.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A signal arrived (platform::InterruptSignal() says which); whatever was
// half written has been removed.
class InterruptedError : public std::runtime_error {
  public:
    InterruptedError() : std::runtime_error("interrupted") {}
};

// What the tool says of a run that signal `signal` ended.
inline std::string InterruptedMessage(int signal) {
    return "interrupted by signal " + std::to_string(signal) +
           "; unfinished output files were removed";
}

}  // namespace fstool
