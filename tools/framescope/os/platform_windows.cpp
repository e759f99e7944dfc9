// The operating-system half of the tool's platform layer for Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "os/platform.h"
#include "os/platform_detail.h"

namespace fstool::platform {

// A single attempt, with no retry loop: the count or the error of _read goes back as it is, which
// already fits the contract of 1, 0 or -1.
int detail::ReadByte(char& c) { return _read(0, &c, 1); }

namespace {

// Turns echo off for its lifetime when standard input is a terminal.
class EchoOff {
  public:
    // GetConsoleMode fails when standard input is a pipe or a file, and the && then skips
    // SetConsoleMode. active_ is true only when saved_ holds a real mode and echo was turned off,
    // so the destructor never writes back a mode that was not read.
    EchoOff() {
        console_ = GetStdHandle(STD_INPUT_HANDLE);
        active_ = GetConsoleMode(console_, &saved_) != 0 &&
                  SetConsoleMode(console_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (active_) SetConsoleMode(console_, saved_);
        std::fputc('\n', stderr);  // the console echoes no end of line with echo off
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
    HANDLE console_ = nullptr;
    DWORD saved_ = 0;
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::optional<std::string> detail::ReadLineWithoutEcho() {
    // Must be a named local: it lives until ReadLine has produced its result, and its destructor
    // then restores the console on every way out.
    EchoOff echoOff;
    return ReadLine();
}

void InstallInterruptHandler() {
    std::signal(SIGINT, detail::OnInterrupt);
    std::signal(SIGTERM, detail::OnInterrupt);
}

bool BrokenPipe() { return false; }

void InterruptThread(std::thread& /*thread*/) {}

void BlockSignalsInThisThread() {}

void ReserveStandardStreams() {}

// In text mode the runtime writes each LF as CR LF, so a CSV record that already ends in CR LF
// would come out as CR CR LF.
void SetBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::FILE* CreateNewFile(const std::filesystem::path& path, unsigned mode) {
    // Only the owner's write bit counts here: the default 0666 contains 0200 and gives a writable
    // file, while 0444 gives a read-only one.
    const int permission = (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, permission);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    // Once _fdopen succeeds the stream owns the descriptor and fclose closes it; only on failure
    // must it be closed by hand.
    if (file == nullptr) _close(fd);
    return file;
}

std::FILE* OpenSpecialForWriting(const std::filesystem::path& path) {
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

void EndFifoForReader(const std::filesystem::path& path) noexcept { static_cast<void>(path); }

// Works on the descriptor, so bytes still in the stream's own buffer are not covered: call fflush
// first.
bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

void SyncFolder(const std::filesystem::path& folder) { (void)folder; }

bool IsWindowsDeviceName(const std::filesystem::path& path) {
    const std::wstring text = path.native();
    // The device prefix counts with either kind of slash, and is tested on the whole path because
    // filename() would drop it.
    if (text.rfind(L"\\\\.\\", 0) == 0 || text.rfind(L"//./", 0) == 0) return true;
    std::string stem;
    const std::filesystem::path fileName = path.filename();
    for (const wchar_t c : fileName.native()) {
        // The stem ends at the first dot or colon, so "nul.tar.gz" is compared as "NUL".
        if (c == L'.' || c == L':') break;
        // The names compared below are plain ASCII, so a wider character in the stem rules them
        // all out; it also keeps the narrowing to char lossless.
        if (c > 0x7F) return false;
        stem.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* name : {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"}) {
        if (stem == name) return true;
    }
    // "com1.txt" gives the stem "COM1": four characters with a last digit from 1 to 9, so true.
    // "COM10" has five characters and "COM0" ends in 0, so both are ordinary names.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

long ProcessId() { return static_cast<long>(_getpid()); }

void SetEnvironment(const char* name, const char* value) {
    // The C runtime copies the text: it need not outlive the call.
    _putenv((std::string(name) + "=" + value).c_str());
}

std::ptrdiff_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size) {
    // Both interfaces count in int-sized pieces.
    constexpr std::size_t kMostAtOnce = 1u << 30;
    // The cap keeps the count within the int that _read returns: a request for 3 GiB asks for 1
    // GiB, so callers must go by the count returned, not by `size`.
    const std::size_t ask = size < kMostAtOnce ? size : kMostAtOnce;
    return _read(_fileno(file), out, static_cast<unsigned>(ask));
}

bool CanReadAt() { return false; }

std::size_t UsableProcessors() { return std::thread::hardware_concurrency(); }
std::ptrdiff_t ReadAt(std::FILE*, std::uint64_t, std::uint8_t*, std::size_t) {
    // Fails in the manner of a read error, so a caller that did not ask CanReadAt() first gets -1
    // and a set errno rather than data.
    errno = ENOSYS;
    return -1;
}

void KeepFreedBlocks() {}

LoadedFunction FindLoadedFunction(const char* module, const char* name) {
    // Takes no reference on the module, so the function found stays callable only while something
    // else keeps that DLL loaded.
    const HMODULE loaded = GetModuleHandleA(module);
    if (loaded == nullptr) return nullptr;
    const FARPROC found = GetProcAddress(loaded, name);
    LoadedFunction function = nullptr;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);
    return function;
}

}  // namespace fstool::platform
