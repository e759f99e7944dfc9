#include "reading/library_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framescope_platform.h"
#include "os/platform.h"
#include "output/output_capture.h"

namespace fstool {

namespace {

// The stand-in's hand-over, as its corelog.h declares it.
extern "C" {
using RecordSink = void(FS_CDECL*)(const char* record, void* context);
using SetRecordSink = void(FS_CDECL*)(RecordSink sink, void* context);
}

// Set once by StartLibraryLog; records come under the stand-in's lock, one
// at a time.
RecordSink gSinkSet = nullptr;
SetRecordSink gSetSink = nullptr;
std::size_t gRecords = 0;
std::size_t gHeldBack = 0;
thread_local const std::function<void()>* tPrelude = nullptr;

extern "C" void FS_CDECL WriteLibraryRecord(const char* record, void* /*context*/) {
    if (record == nullptr) return;
    if (gRecords == kMaxLibraryRecords) {
        ++gHeldBack;
        return;
    }
    ++gRecords;
    if (tPrelude != nullptr) (*tPrelude)();
    // "<UTC time> ERROR ...": the time is the tool's run, said once by it.
    const char* text = std::strchr(record, ' ');
    text = text != nullptr ? text + 1 : record;
    // The tool's own lines on standard output come first, as they were made
    // (held with them for the file of a batch that the record is about).
    if (ThreadCapture() != nullptr) {
        WriteStandardError(std::string("framescope: library: ") + text + "\n");
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "framescope: library: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

void SetLibraryRecordPrelude(const std::function<void()>* prelude) { tPrelude = prelude; }

void StartLibraryLog() {
    platform::LoadedFunction found =
        platform::FindLoadedFunction("corelog.dll", "corelog_standin_set_sink");
    if (found == nullptr) return;
    std::memcpy(&gSetSink, &found, sizeof gSetSink);
    gSinkSet = WriteLibraryRecord;
    gSetSink(gSinkSet, nullptr);
}

void FlushLibraryLog() {
    if (gSetSink == nullptr) return;
    // Setting the sink again hands over the repeats the stand-in still
    // counts, so that they come before the tool's last words.
    gSetSink(gSinkSet, nullptr);
    if (gHeldBack > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "framescope: library: %zu more records not shown\n", gHeldBack);
        std::fflush(stderr);
        gHeldBack = 0;
    }
}

}  // namespace fstool
