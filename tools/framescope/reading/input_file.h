// An input named on the command line: a file, or standard input as "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace fstool {

struct InputFile {
    std::FILE* file = nullptr;
    std::string name;                   // for messages: the path, or "standard input"
    std::optional<std::uint64_t> size;  // known for regular files only
    bool standardInput = false;
};

// Opens `path` for binary reading ("-": standard input, put in binary
// mode). `what` names what a folder is not ("a stream file"). Throws
// InputError; ArgumentError for an empty path.
InputFile OpenInput(const std::string& path, const char* what);
// Closes what OpenInput opened (standard input stays open).
void CloseInput(InputFile& input);

// True when the command reads its input from standard input, so the key
// prompt cannot.
inline bool ReadsStandardInput(const std::string& path) { return path == "-"; }

}  // namespace fstool
