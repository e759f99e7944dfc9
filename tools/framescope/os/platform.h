// The little the tool needs from the operating system beyond standard C++:
// terminals, a key prompt without echo, interruption, exclusive creation,
// reads that return what is there.
// The portable part lives in platform.cpp, the rest in platform_posix.cpp
// or platform_windows.cpp (the build picks one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace fstool::platform {

bool IsTerminal(std::FILE* stream);

// Writes `prompt` to standard error and reads one line from standard input,
// without echo when that is a terminal (echo is restored however the read
// ends). The line comes without its end of line; nullopt at end of input or
// when the read was interrupted.
std::optional<std::string> ReadSecretLine(const char* prompt);

// SIGINT, SIGTERM, SIGHUP and SIGPIPE (Ctrl-C on Windows) set a flag instead
// of ending the process, and interrupt blocking reads and writes, so that a
// run can clean up. The exit status of an interrupted run is 128 + the signal.
void InstallInterruptHandler();
bool Interrupted();
// The signal that interrupted the run (0: none yet).
int InterruptSignal();
// The reader of a pipe that the tool writes to went away.
bool BrokenPipe();

// Sends the signal that interrupted the run to `thread` too, so that a read
// it is blocked in (on a pipe, say) returns and it sees the flag. Nothing
// on Windows.
void InterruptThread(std::thread& thread);

// Keeps every signal away from the calling thread (a helper thread), so
// that they reach the thread that works and cleans up. Nothing on Windows.
void BlockSignalsInThisThread();

// Descriptors 0, 1 and 2 that were closed when the tool started are opened
// onto the null device the wrong way round (standard output read-only), so
// that no file the tool opens takes their place and every write to a closed
// standard output fails as it should.
void ReserveStandardStreams();

// Binary mode for standard input or output (no line-end translation on
// Windows; nothing elsewhere).
void SetBinary(std::FILE* stream);

// Opens a file for binary writing that must not exist yet, with the
// permission bits `mode` (less the umask); nullptr when it exists or cannot
// be made.
std::FILE* CreateNewFile(const std::filesystem::path& path, unsigned mode = 0666);

// Opens something that is there and is not a regular file (a device, a FIFO)
// for writing, without creating or truncating anything; nullptr with errno
// set when it cannot be opened, or (EEXIST) when it turned out to be a
// regular file after all.
std::FILE* OpenSpecialForWriting(const std::filesystem::path& path);

// Where `path` is a FIFO that a reader has opened or waits to open, lets the
// reader see the end of the file at once: opens it for writing without
// waiting and closes it again, writing nothing. Nothing happens when no
// reader is there, when `path` is no FIFO, or on Windows.
void EndFifoForReader(const std::filesystem::path& path) noexcept;

// Flushes the file's bytes to the disk (fsync); false with errno set.
bool SyncToDisk(std::FILE* file);
// Makes a rename inside `folder` durable (POSIX; nothing on Windows).
void SyncFolder(const std::filesystem::path& folder);

// The permission bits of a file (nullopt: unknown, or not a file).
std::optional<unsigned> PermissionBits(const std::filesystem::path& path);

// A name that Windows reads as a device in any folder: NUL, CON, PRN, AUX,
// COM1-9, LPT1-9, CONIN$, CONOUT$ (any case, with or without an extension),
// or a path under \\.\. Always false elsewhere.
bool IsWindowsDeviceName(const std::filesystem::path& path);

long ProcessId();

// Sets a variable of the process's environment (before any thread starts:
// the environment is not guarded).
void SetEnvironment(const char* name, const char* value);

// A function exported by a library that the process has loaded already
// (found by name in the loaded modules, `module` naming the Windows DLL;
// nothing is loaded); nullptr when none exports it.
using LoadedFunction = void (*)();
LoadedFunction FindLoadedFunction(const char* module, const char* name);

// One read of at most `size` bytes straight from the file (opened "rb",
// never read through its stdio buffer): it returns what a pipe holds
// without waiting for more. The count read, 0 at the end, -1 on error with
// errno set (EINTR when a signal came first).
std::ptrdiff_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size);

// Reads from a given offset of a regular file without moving its position,
// so that several threads can read one file at once (POSIX; not on
// Windows, where CanReadAt() is false). As ReadSome otherwise.
bool CanReadAt();

// The processors this process may run on (its affinity mask where the
// system has one, as taskset sets it); 0 when not known.
std::size_t UsableProcessors();
std::ptrdiff_t ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size);

// From now on, large blocks that are freed stay with the process, for the
// next file's buffers. glibc maps each large block afresh and unmaps it when
// it is freed; with many files read side by side, every thread of the
// process then waits on the page faults and address-space changes of the
// others (a fourth of the time of `userdata -j 8` over 20 MiB files). Does
// nothing where the allocator has no such switch.
void KeepFreedBlocks();

}  // namespace fstool::platform
