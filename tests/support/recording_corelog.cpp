/*
 * Stores each logging call in g_calls and checks its place in the order lock, date, msg, unlock.
 * Two mutexes do different work: g_recordLock is held across a whole record, from the lock call to
 * the unlock call, while g_logGuard covers the log and its counters for moments at a time. The
 * corelog_recording functions take g_logGuard alone, so they do not wait for an open record to
 * end.
 */
#include "recording_corelog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char kLocationFormat[] = "file: %s line: %d ";

// Taken by sdk_log_buf_lock and released by sdk_err_buf_msg_unlock, like the
// host's own record lock.
std::mutex g_recordLock;
// Guards the call log itself, for a short while inside each call.
std::mutex g_logGuard;
std::vector<RecordedCall> g_calls;
std::thread::id g_owner;
int g_nextStep = RECORDED_LOCK;
int g_brokenRecords = 0;

void CopyText(char* out, std::size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "(null)");
}

void Record(RecordedCall call) {
    std::lock_guard<std::mutex> guard(g_logGuard);
    call.lockHeld = g_owner == std::this_thread::get_id();
    // A call out of step counts once, and the next expected step then follows the call that came.
    // For lock, msg, unlock the msg (3) misses the expected 2, so the count rises by one; the
    // unlock (4) is in step again.
    if (call.kind != g_nextStep || !call.lockHeld) ++g_brokenRecords;
    g_nextStep = call.kind == RECORDED_UNLOCK ? RECORDED_LOCK : call.kind + 1;
    g_calls.push_back(call);
}

RecordedCall Blank(int kind) {
    RecordedCall call;
    std::memset(&call, 0, sizeof call);
    call.kind = kind;
    return call;
}

}  // namespace

extern "C" {

void FS_STDCALL sdk_log_buf_lock(void) {
    g_recordLock.lock();
    {
        // A block of its own, as Record takes the same non-recursive mutex. The owner is set
        // before Record runs so that the lock call itself counts as held.
        std::lock_guard<std::mutex> guard(g_logGuard);
        g_owner = std::this_thread::get_id();
    }
    Record(Blank(RECORDED_LOCK));
}

void FS_STDCALL sdk_log_buf_date(void) { Record(Blank(RECORDED_DATE)); }

void FS_CDECL sdk_log_buf_msg(const char* format, ...) {
    RecordedCall call = Blank(RECORDED_MSG);
    CopyText(call.format, sizeof call.format, format);
    // Arguments are read only for this format, whose %s and %d tell their types; va_arg with a
    // wrong type is undefined.
    if (format != nullptr && std::strcmp(format, kLocationFormat) == 0) {
        std::va_list args;
        va_start(args, format);
        CopyText(call.file, sizeof call.file, va_arg(args, const char*));
        call.line = va_arg(args, int);
        va_end(args);
    }
    Record(call);
}

void FS_CDECL sdk_err_buf_msg_unlock(const char* text) {
    RecordedCall call = Blank(RECORDED_UNLOCK);
    CopyText(call.text, sizeof call.text, text);
    Record(call);
    {
        // The owner is cleared while g_recordLock is still held; after the unlock another thread
        // may already have stored its own id.
        std::lock_guard<std::mutex> guard(g_logGuard);
        g_owner = std::thread::id();
    }
    g_recordLock.unlock();
}

void corelog_recording_reset(void) {
    std::lock_guard<std::mutex> guard(g_logGuard);
    g_calls.clear();
    g_nextStep = RECORDED_LOCK;
    g_brokenRecords = 0;
}

int corelog_recording_count(void) {
    std::lock_guard<std::mutex> guard(g_logGuard);
    return static_cast<int>(g_calls.size());
}

int corelog_recording_get(int index, RecordedCall* out) {
    std::lock_guard<std::mutex> guard(g_logGuard);
    if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= g_calls.size()) return -1;
    *out = g_calls[static_cast<std::size_t>(index)];
    return 0;
}

int corelog_recording_broken_records(void) {
    std::lock_guard<std::mutex> guard(g_logGuard);
    return g_brokenRecords;
}

}  // extern "C"
