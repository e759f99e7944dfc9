// The operating-system half of the tool's platform layer for POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "os/platform.h"
#include "os/platform_detail.h"

namespace fstool::platform {

int detail::ReadByte(char& c) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got >= 0) return static_cast<int>(got);
        if (errno != EINTR || detail::gInterrupted) return -1;
    }
}

namespace {

// Turns echo off for its lifetime when standard input is a terminal.
class EchoOff {
  public:
    EchoOff() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);  // ECHONL echoed the end of line
        } else {
            std::fputc('\n', stderr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
    termios saved_{};
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::optional<std::string> detail::ReadLineWithoutEcho() {
    EchoOff echoOff;
    return ReadLine();
}

void InstallInterruptHandler() {
    // No SA_RESTART: a read blocked on a terminal or a pipe returns, and the
    // run notices the flag. A write to a pipe whose reader went away fails
    // with EPIPE instead of killing the process, so unfinished files go too.
    struct sigaction action {};
    action.sa_handler = detail::OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

bool BrokenPipe() { return detail::gInterrupted == SIGPIPE; }

void InterruptThread(std::thread& thread) {
    const int signal = InterruptSignal();
    if (signal != 0) pthread_kill(thread.native_handle(), signal);
}

void BlockSignalsInThisThread() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

void ReserveStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void SetBinary(std::FILE* stream) { (void)stream; }

std::FILE* CreateNewFile(const std::filesystem::path& path, unsigned mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode & 07777));
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

std::FILE* OpenSpecialForWriting(const std::filesystem::path& path) {
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == EINTR && !detail::gInterrupted) continue;
        if (fd < 0) return nullptr;
        struct stat info {};
        if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
            close(fd);
            errno = EEXIST;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) close(fd);
        return file;
    }
}

void EndFifoForReader(const std::filesystem::path& path) noexcept {
    const int saved = errno;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        // Without a reader the open fails with ENXIO rather than waiting.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) close(fd);
    }
    errno = saved;
}

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool IsWindowsDeviceName(const std::filesystem::path& path) {
    (void)path;
    return false;
}

long ProcessId() { return static_cast<long>(getpid()); }

void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

std::ptrdiff_t ReadSome(std::FILE* file, std::uint8_t* out, std::size_t size) {
    // Both interfaces count in int-sized pieces.
    constexpr std::size_t kMostAtOnce = 1u << 30;
    const std::size_t ask = size < kMostAtOnce ? size : kMostAtOnce;
    return read(fileno(file), out, ask);
}

bool CanReadAt() { return true; }

std::size_t UsableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}
std::ptrdiff_t ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    constexpr std::size_t kMostAtOnce = 1u << 30;
    return pread(fileno(file), out, size < kMostAtOnce ? size : kMostAtOnce,
                 static_cast<off_t>(offset));
}

void KeepFreedBlocks() {
#ifdef __GLIBC__
    // Blocks up to 16 MiB (a read-ahead piece is about 1 MiB) come from the
    // heap, and freed ones are reused: the highest threshold glibc takes on
    // 32-bit systems too.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
#endif
}

LoadedFunction FindLoadedFunction(const char* /*module*/, const char* name) {
    void* found = dlsym(RTLD_DEFAULT, name);
    LoadedFunction function = nullptr;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);  // POSIX: object and function pointers alike
    return function;
}

}  // namespace fstool::platform
