// The project's stand-in for the host's logging library: every record becomes
// one line on standard error, "<UTC time> ERROR <location><message>".
#include "corelog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kRecordCapacity = 2048;

// The lock spans four calls, so it is taken and released by hand.
std::mutex g_recordLock;
char g_date[40];
char g_location[kRecordCapacity];

void FormatUtcNow(char* out, std::size_t size) {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    std::snprintf(out, size, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
}

}  // namespace

extern "C" {

void FS_STDCALL sdk_log_buf_lock(void) {
    g_recordLock.lock();
    g_date[0] = '\0';
    g_location[0] = '\0';
}

void FS_STDCALL sdk_log_buf_date(void) { FormatUtcNow(g_date, sizeof g_date); }

void FS_CDECL sdk_log_buf_msg(const char* format, ...) {
    if (format == nullptr) return;
    const std::size_t used = std::strlen(g_location);
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(g_location + used, sizeof g_location - used, format, args);
    va_end(args);
}

void FS_CDECL sdk_err_buf_msg_unlock(const char* text) {
    char line[kRecordCapacity + 128];
    std::snprintf(line, sizeof line, "%s ERROR %s%s\n", g_date, g_location,
                  text != nullptr ? text : "");
    std::fputs(line, stderr);
    std::fflush(stderr);
    g_recordLock.unlock();
}

}  // extern "C"
