// The portable part of the platform layer: the interruption flag, reading a
// line of standard input, and what the standard library answers alike
// everywhere. The rest is in platform_posix.cpp or platform_windows.cpp,
// whichever the build chose.
#include "os/platform.h"

#include <cerrno>

#include "os/platform_detail.h"

namespace fstool::platform {

namespace detail {

std::atomic<int> gInterrupted = 0;
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

extern "C" void OnInterrupt(int signal) {
    const int saved = errno;  // of the call the signal interrupted
    int none = 0;
    gInterrupted.compare_exchange_strong(none, signal);
    errno = saved;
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

}  // namespace detail

std::optional<std::string> ReadSecretLine(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    return detail::ReadLineWithoutEcho();
}

bool Interrupted() { return detail::gInterrupted != 0; }

int InterruptSignal() { return detail::gInterrupted; }

std::optional<unsigned> PermissionBits(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace fstool::platform
