// The project's stand-in for the host's logging library: every record becomes
// one line on standard error, "<UTC time> ERROR <location><message>".
//
// A record that repeats the one before it (same location and message, any
// date) is counted instead of written, so a fault that recurs on every frame
// keeps the log readable: when a different record comes, or when the process
// ends, one line "<UTC time> ERROR last record repeated N times"
// ("1 time" for one) (the time of
// the last repeat) stands for the repeats. CORELOG_REPEATS=all in the
// environment writes every record as it comes.
//
// corelog_standin_set_sink hands the finished lines to the host instead of
// standard error (a binding routes them to its own logging that way).
#include "corelog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kRecordCapacity = 2048;
constexpr std::size_t kDateCapacity = 40;

// The lock spans four calls, so it is taken and released by hand.
std::mutex g_recordLock;
char g_date[kDateCapacity];
char g_location[kRecordCapacity];

// The last record written, and how often it came again since.
char g_lastRecord[kRecordCapacity + kRecordCapacity];
char g_lastRepeatDate[kDateCapacity];
unsigned long g_repeats = 0;

// Where finished lines go instead of standard error, while set.
corelog_standin_sink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Called with the lock held: one finished line, without its newline.
void WriteLine(const char* line) {
    if (g_sink != nullptr) {
        g_sink(line, g_sinkContext);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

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

bool CollapsesRepeats() {
    const char* setting = std::getenv("CORELOG_REPEATS");
    return setting == nullptr || std::strcmp(setting, "all") != 0;
}

// Called with the lock held.
void WritePendingRepeats() {
    if (g_repeats == 0) return;
    char line[kDateCapacity + 64];
    std::snprintf(line, sizeof line, "%s ERROR last record repeated %lu %s", g_lastRepeatDate,
                  g_repeats, g_repeats == 1 ? "time" : "times");
    g_repeats = 0;
    WriteLine(line);
}

// Writes what is still counted when the process ends (or the library is
// unloaded). A thread that still holds the lock then is not waited for.
struct RepeatsAtExit {
    ~RepeatsAtExit() {
        if (!g_recordLock.try_lock()) return;
        WritePendingRepeats();
        g_recordLock.unlock();
    }
} g_repeatsAtExit;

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
    char record[sizeof g_lastRecord];
    std::snprintf(record, sizeof record, "%s%s", g_location, text != nullptr ? text : "");
    if (CollapsesRepeats() && g_lastRecord[0] != '\0' && std::strcmp(record, g_lastRecord) == 0) {
        ++g_repeats;
        std::memcpy(g_lastRepeatDate, g_date, sizeof g_lastRepeatDate);
    } else {
        WritePendingRepeats();
        std::memcpy(g_lastRecord, record, sizeof g_lastRecord);
        char line[kDateCapacity + sizeof " ERROR " + sizeof record];
        std::snprintf(line, sizeof line, "%s ERROR %s", g_date, record);
        WriteLine(line);
    }
    g_recordLock.unlock();
}

void FS_CDECL corelog_standin_set_sink(corelog_standin_sink sink, void* context) {
    const std::lock_guard<std::mutex> hold(g_recordLock);
    // Repeats still counted belong where their record went.
    WritePendingRepeats();
    g_sink = sink;
    g_sinkContext = context;
}

}  // extern "C"
