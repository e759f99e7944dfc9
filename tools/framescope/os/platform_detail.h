// What the two halves of the platform layer (platform_posix.cpp,
// platform_windows.cpp) share with its portable part (platform.cpp).
#pragma once

#include <atomic>
#include <csignal>
#include <optional>
#include <string>

namespace fstool::platform::detail {

// The signal that interrupted the run, 0 until one came; set by OnInterrupt.
// An atomic (lock-free, so the handler may set it): the threads of a run over
// several files read it too.
extern std::atomic<int> gInterrupted;
extern "C" void OnInterrupt(int signal);

// Reads one byte of standard input: 1, 0 at end of input, -1 on error or
// interruption (one half each).
int ReadByte(char& c);

// One line of standard input without its end of line (LF or CR LF);
// nullopt at end of input or when the read was interrupted.
std::optional<std::string> ReadLine();

// ReadLine with echo off while it reads, when standard input is a terminal
// (one half each). The prompt's line is ended on standard error, unless the
// terminal echoes the end of the line, so that what is said next does not
// follow the prompt.
std::optional<std::string> ReadLineWithoutEcho();

}  // namespace fstool::platform::detail
