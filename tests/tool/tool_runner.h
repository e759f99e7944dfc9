// Runs the built tool as a user would, and the file chores of its tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "framebuild.h"

namespace tooltest {

namespace fs = std::filesystem;
using framebuild::Bytes;

struct RunResult {
    int status = -1;  // the exit status
    std::string out;  // standard output, line ends as LF
    Bytes outBytes;   // standard output as it came
    std::string err;  // standard error, line ends as LF
};

// Runs `framescope args...`; standard input comes from `stdinFile`, or is
// empty when none is given (so a key prompt reads end of input).
RunResult RunTool(const std::vector<std::string>& args, const fs::path& stdinFile = {});

// A fresh, empty folder for one test.
fs::path WorkDir(const std::string& name);

Bytes ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const Bytes& bytes);
void WriteText(const fs::path& path, const std::string& text);
// Text with CR LF line ends turned into LF.
std::string ReadText(const fs::path& path);
// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& dir);

std::string ExpectedPath(const std::string& name);
std::string FixturePath(const std::string& name);

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

std::vector<std::string> Lines(const std::string& text);

}  // namespace tooltest
