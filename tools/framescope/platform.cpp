/*
 * Wraps the system calls for terminals, signals, descriptors and file creation, with one body for
 * Windows and one for POSIX. The signal handler only records a signal number in gInterrupted;
 * blocking loops here and callers of Interrupted look at that flag and stop by themselves. The
 * functions that open files return nullptr on failure and leave the reason in errno, so callers
 * must read it before another call changes it.
 */
#include "platform.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fstool::platform {

namespace {

// The type that a signal handler may portably write; zero means that no signal came.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int signal) {
    // The first signal is kept: a SIGPIPE that follows a SIGINT does not turn the interruption
    // into a broken pipe.
    if (gInterrupted == 0) gInterrupted = signal;
}

// Reads one byte of standard input: 1, 0 at end of input, -1 on error or
// interruption.
int ReadByte(char& c) {
#ifdef _WIN32
    return _read(0, &c, 1);
#else
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got >= 0) return static_cast<int>(got);
        // A read cut short by a signal that did not set the flag is tried again.
        if (errno != EINTR || gInterrupted) return -1;
    }
#endif
}

std::optional<std::string> ReadLine() {
    std::string line;
    char c = 0;
    for (;;) {
        const int got = ReadByte(c);
        // An interruption drops the part of the line already read.
        if (got < 0 || gInterrupted) return std::nullopt;
        // A last line without a newline still counts; end of input with nothing read gives
        // nullopt.
        if (got == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') break;
        line.push_back(c);
    }
    // Drops the carriage return of a line that ends in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Turns echo off for its lifetime when standard input is a terminal.
class EchoOff {
  public:
    EchoOff() {
#ifdef _WIN32
        console_ = GetStdHandle(STD_INPUT_HANDLE);
        active_ = GetConsoleMode(console_, &saved_) != 0 &&
                  SetConsoleMode(console_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#else
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // Still echoes the newline, so that the next output starts on a line of its own.
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH throws away input typed but not yet read. active_ is set only on success,
            // so the destructor restores only what was changed.
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!active_) return;
#ifdef _WIN32
        SetConsoleMode(console_, saved_);
        // The Enter key was not echoed here, so the line is ended by hand.
        std::fputc('\n', stderr);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE console_ = nullptr;
    DWORD saved_ = 0;
#else
    termios saved_{};
#endif
};

}  // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

std::optional<std::string> ReadSecretLine(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Lives until the return, so echo comes back on each way out of ReadLine.
    EchoOff echoOff;
    return ReadLine();
}

void InstallInterruptHandler() {
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    // No SA_RESTART: a read blocked on a terminal or a pipe returns, and the
    // run notices the flag. A write to a pipe whose reader went away fails
    // with EPIPE instead of killing the process, so unfinished files go too.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // SIGPIPE shares the handler, which is how BrokenPipe can later tell a lost reader from a
    // user's interruption.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
#endif
}

bool Interrupted() { return gInterrupted != 0; }

int InterruptSignal() { return gInterrupted; }

bool BrokenPipe() {
#ifdef _WIN32
    return false;
#else
    return gInterrupted == SIGPIPE;
#endif
}

// Meant for helper threads: a signal sent to the process then goes to a thread that has not
// blocked it, whose blocking read it can interrupt.
void BlockSignalsInThisThread() {
#ifndef _WIN32
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
}

// Fills closed descriptors 0 to 2, so that a file opened later cannot take one of those numbers
// and receive the tool's messages. It must run before other files are opened.
void ReserveStandardStreams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened the wrong way round for its use: reading from 0 or writing to 1 and 2 still
        // fails, as on a closed descriptor, instead of seeming to work.
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // open gives the lowest free number, normally fd itself; otherwise it is moved there.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
#endif
}

void SetBinary(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

std::FILE* CreateNewFile(const std::filesystem::path& path, unsigned mode) {
#ifdef _WIN32
    // Windows knows only a read-only mark, so just the owner's write bit of `mode` counts.
    const int permission = (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, permission);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    // O_EXCL makes the test for an existing file and the creation one step, and it does not follow
    // a link at that name. The process's umask still narrows `mode`.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode & 07777));
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    // fdopen takes over the descriptor only on success; otherwise it must be closed here.
    if (file == nullptr) close(fd);
#endif
    return file;
}

std::FILE* OpenSpecialForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
#else
    for (;;) {
        // Without O_CREAT a missing path fails. Opening a FIFO waits for a reader, so a signal can
        // cut it short; it is retried unless the flag is set. O_NOCTTY keeps a terminal device
        // from becoming the controlling terminal.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == EINTR && !gInterrupted) continue;
        if (fd < 0) return nullptr;
        struct stat info {};
        // Looks at the opened descriptor and not the path, so the answer holds for the very file
        // that would be written. A regular file is refused with EEXIST.
        if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
            close(fd);
            errno = EEXIST;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) close(fd);
        return file;
    }
#endif
}

// Opens and closes the FIFO's writing end, so that a reader waiting in its own open gets the end
// of the file. A path that is no FIFO is left alone, and errno is kept for the caller.
void EndFifoForReader(const std::filesystem::path& path) noexcept {
#ifdef _WIN32
    static_cast<void>(path);
#else
    const int saved = errno;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        // Without a reader the open fails with ENXIO rather than waiting.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) close(fd);
    }
    errno = saved;
#endif
}

bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    // Covers only what has left the stdio buffer, so the caller must flush the stream first.
    return fsync(fileno(file)) == 0;
#endif
}

// Makes a new or renamed entry in the folder last through a crash, as syncing the file alone may
// not. Failures are ignored.
void SyncFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
    (void)folder;
#else
    // A bare file name has an empty parent path, which stands for the current folder.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
#endif
}

std::optional<unsigned> PermissionBits(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Nothing is returned for a missing path, a folder or a device, only for a regular file.
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

bool IsWindowsDeviceName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring text = path.native();
    if (text.rfind(L"\\\\.\\", 0) == 0 || text.rfind(L"//./", 0) == 0) return true;
    std::string stem;
    const std::filesystem::path fileName = path.filename();
    for (const wchar_t c : fileName.native()) {
        // A device name counts with an extension or a colon too: "nul.txt" gives the stem "NUL".
        if (c == L'.' || c == L':') break;
        if (c > 0x7F) return false;
        stem.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* name : {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"}) {
        if (stem == name) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9; the length test comes first, so stem[3] exists.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
#else
    (void)path;
    return false;
#endif
}

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

std::ptrdiff_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size) {
    // Both interfaces count in int-sized pieces.
    constexpr std::size_t kMostAtOnce = 1u << 30;
    // A larger request is cut to 1 GiB, so a short count does not mean the end of the file; only 0
    // does.
    const std::size_t ask = size < kMostAtOnce ? size : kMostAtOnce;
#ifdef _WIN32
    return _read(_fileno(file), out, static_cast<unsigned>(ask));
#else
    return read(fileno(file), out, ask);
#endif
}

#ifdef _WIN32
// Callers ask this first; where it is false, ReadAt fails with ENOSYS.
bool CanReadAt() { return false; }
std::ptrdiff_t ReadAt(std::FILE*, std::uint64_t, std::uint8_t*, std::size_t) {
    errno = ENOSYS;
    return -1;
}
#else
bool CanReadAt() { return true; }
std::ptrdiff_t ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    constexpr std::size_t kMostAtOnce = 1u << 30;
    // pread leaves the file position alone, so reads at different offsets do not disturb each
    // other or ReadSome.
    return pread(fileno(file), out, size < kMostAtOnce ? size : kMostAtOnce,
                 static_cast<off_t>(offset));
}
#endif

}  // namespace fstool::platform
