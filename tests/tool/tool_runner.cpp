/*
 * Runs the tool through the system's shell with its input and output redirected to files, and
 * gives the tests helpers for files, folders and environment variables. RunTool builds a quoted
 * command line, waits for it to end, then reads the output files back and deletes them. The
 * process id in the folder name and the counter gRuns in the file names keep runs apart; the
 * counter has no lock, so runs within a process must come one at a time.
 */
#include "tool_runner.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixture_manifest.h"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tooltest {

namespace {

std::string Quote(const std::string& text) {
#ifdef _WIN32
    return "\"" + text + "\"";
#else
    std::string quoted = "'";
    // A single-quoted string cannot hold an apostrophe, so each one closes the quotes, adds an
    // escaped apostrophe and reopens them: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

int RunCommand(const std::string& command) {
#ifdef _WIN32
    // cmd /c drops the outermost quotes of its command line.
    return std::system(("\"" + command + "\"").c_str());
#else
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code, so the code has to be extracted; a shell
    // that did not exit normally gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

int gRuns = 0;

// The runs' files, in a folder of this process: two test programs (or two
// parts of one) may run side by side in the same work folder.
fs::path RunsFolder() {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    return fs::path(FS_TOOL_WORK_DIR) / ("runs-" + std::to_string(pid));
}

}  // namespace

RunResult RunTool(const std::vector<std::string>& args, const fs::path& stdinFile) {
    const fs::path dir = RunsFolder();
    fs::create_directories(dir);
    const std::string stem = "run" + std::to_string(++gRuns);
    const fs::path outPath = dir / (stem + ".out");
    const fs::path errPath = dir / (stem + ".err");
    fs::path input = stdinFile;
    // Without a file of its own the tool would inherit the test program's stdin and could wait
    // there for input.
    if (input.empty()) {
        input = dir / "empty.stdin";
        WriteText(input, "");
    }
    std::string exe = FS_TOOL_EXE;
#ifdef _WIN32
    std::replace(exe.begin(), exe.end(), '/', '\\');
#endif
    std::string command = Quote(exe);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " <" + Quote(input.string()) + " >" + Quote(outPath.string()) + " 2>" +
               Quote(errPath.string());
    RunResult result;
    result.status = RunCommand(command);
    // The same output twice: outBytes exactly as written, for binary results, and out without
    // carriage returns, for comparing text on any platform.
    result.outBytes = ReadBytes(outPath);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

fs::path WorkDir(const std::string& name) {
    const fs::path dir = fs::path(FS_TOOL_WORK_DIR) / name;
    // Whatever an earlier call left under this name is deleted, so a test needing two folders at
    // once must use two names.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Bytes ReadBytes(const fs::path& path) { return framebuild::ReadFileBytes(path.string()); }

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Covers the open as well: a stream that failed to open stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadBytes(path);
    return WithoutCarriageReturns(std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExpectedPath(const std::string& name) {
    return std::string(FS_TOOL_EXPECTED_DIR) + "/" + name;
}

std::string FixturePath(const std::string& name) { return framebuild::FixturePath(name); }

void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, while setenv below keeps it, set to nothing.
    // Either way the change lasts for later runs, which inherit this process's environment.
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tooltest
