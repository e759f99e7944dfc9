#include "platform.h"

#include <csignal>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fstool::platform {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// Reads one byte of standard input: 1, 0 at end of input, -1 on error or
// interruption.
int ReadByte(char& c) {
#ifdef _WIN32
    return _read(0, &c, 1);
#else
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got >= 0) return static_cast<int>(got);
        if (errno != EINTR || gInterrupted) return -1;
    }
#endif
}

std::optional<std::string> ReadLine() {
    std::string line;
    char c = 0;
    for (;;) {
        const int got = ReadByte(c);
        if (got < 0 || gInterrupted) return std::nullopt;
        if (got == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') break;
        line.push_back(c);
    }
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
            quiet.c_lflag |= ECHONL;
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!active_) return;
#ifdef _WIN32
        SetConsoleMode(console_, saved_);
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
    EchoOff echoOff;
    return ReadLine();
}

void InstallInterruptHandler() {
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    // No SA_RESTART: a read blocked on a terminal or a pipe returns, and the
    // run notices the flag.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#endif
}

bool Interrupted() { return gInterrupted != 0; }

std::FILE* CreateNewFile(const std::filesystem::path& path) {
#ifdef _WIN32
    const int fd =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
#endif
    return file;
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
    const std::size_t ask = size < kMostAtOnce ? size : kMostAtOnce;
#ifdef _WIN32
    return _read(_fileno(file), out, static_cast<unsigned>(ask));
#else
    return read(fileno(file), out, ask);
#endif
}

}  // namespace fstool::platform
