// The little the tool needs from the operating system beyond standard C++:
// terminals, a key prompt without echo, interruption, exclusive creation,
// reads that return what is there.
// All of it lives in platform.cpp, for POSIX and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace fstool::platform {

bool IsTerminal(std::FILE* stream);

// Writes `prompt` to standard error and reads one line from standard input,
// without echo when that is a terminal (echo is restored however the read
// ends). The line comes without its end of line; nullopt at end of input or
// when the read was interrupted.
std::optional<std::string> ReadSecretLine(const char* prompt);

// SIGINT and SIGTERM (Ctrl-C on Windows) set a flag instead of ending the
// process, and interrupt blocking reads, so that a run can clean up.
void InstallInterruptHandler();
bool Interrupted();

// Opens a file for binary writing that must not exist yet; nullptr when it
// exists or cannot be made.
std::FILE* CreateNewFile(const std::filesystem::path& path);

long ProcessId();

// One read of at most `size` bytes straight from the file (opened "rb",
// never read through its stdio buffer): it returns what a pipe holds
// without waiting for more. The count read, 0 at the end, -1 on error with
// errno set (EINTR when a signal came first).
std::ptrdiff_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size);

}  // namespace fstool::platform
