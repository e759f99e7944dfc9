#include "reading/library_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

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

constexpr const char* kRepeatsVariable = "CORELOG_REPEATS";

// Set once by StartLibraryLog, before any thread.
RecordSink gSinkSet = nullptr;
SetRecordSink gSetSink = nullptr;
bool gCollapse = true;  // repeats counted, not written

// The lines written and held back in the run, of every thread.
std::mutex gCountLock;
std::size_t gRecords = 0;
std::size_t gHeldBack = 0;

// Each thread's records in their order: a file of a batch has its own.
struct Repeats {
    std::string last;  // "ERROR <location><message>"
    unsigned long count = 0;
};
thread_local Repeats tRepeats;
thread_local std::vector<std::string>* tCatch = nullptr;

// "<UTC time> ERROR ...": the time is the tool's run, said once by it.
std::string_view WithoutTime(std::string_view record) {
    const std::size_t space = record.find(' ');
    return space == std::string_view::npos ? record : record.substr(space + 1);
}

void WriteLine(std::string_view text) {
    {
        const std::lock_guard<std::mutex> hold(gCountLock);
        if (gRecords == kMaxLibraryRecords) {
            ++gHeldBack;
            return;
        }
        ++gRecords;
    }
    const std::string line = "framescope: library: " + std::string(text) + "\n";
    // The tool's own lines on standard output come first, as they were made
    // (held with them for the file of a batch that the record is about).
    if (ThreadCapture() != nullptr) {
        WriteStandardError(line);
        return;
    }
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void WritePendingRepeats() {
    Repeats& repeats = tRepeats;
    if (repeats.count == 0) return;
    WriteLine("ERROR last record repeated " + std::to_string(repeats.count) +
              (repeats.count == 1 ? " time" : " times"));
    repeats.count = 0;
}

void Write(std::string_view record) {
    const std::string_view text = WithoutTime(record);
    Repeats& repeats = tRepeats;
    if (gCollapse && !repeats.last.empty() && text == repeats.last) {
        ++repeats.count;
        return;
    }
    WritePendingRepeats();
    repeats.last = text;
    WriteLine(text);
}

// Runs inside the library, under the stand-in's lock.
extern "C" void FS_CDECL TakeLibraryRecord(const char* record, void* /*context*/) {
    if (record == nullptr) return;
    try {
        if (tCatch != nullptr) {
            tCatch->emplace_back(record);
        } else {
            Write(record);
        }
    } catch (...) {
        // Out of memory: the record is lost, the run goes on.
    }
}

}  // namespace

LibraryRecordCatch::LibraryRecordCatch(std::vector<std::string>& into)
    : before_(std::exchange(tCatch, &into)) {}

LibraryRecordCatch::~LibraryRecordCatch() { tCatch = before_; }

void WriteLibraryRecords(std::vector<std::string>& records) {
    for (const std::string& record : records) Write(record);
    records.clear();
}

void EndFileLibraryRecords() noexcept {
    try {
        WritePendingRepeats();
    } catch (...) {
        // A write that failed is said where the file's output is written out.
    }
    tRepeats = Repeats();
}

void StartLibraryLog() {
    platform::LoadedFunction found =
        platform::FindLoadedFunction("corelog.dll", "corelog_standin_set_sink");
    if (found == nullptr) return;
    std::memcpy(&gSetSink, &found, sizeof gSetSink);
    // The stand-in hands over every record; the repeats are counted here.
    const char* given = std::getenv(kRepeatsVariable);
    gCollapse = given == nullptr || std::strcmp(given, "all") != 0;
    platform::SetEnvironment(kRepeatsVariable, "all");
    gSinkSet = TakeLibraryRecord;
    gSetSink(gSinkSet, nullptr);
}

void FlushLibraryLog() {
    if (gSetSink == nullptr) return;
    // Setting the sink again hands over what the stand-in may still count
    // (a stand-in that did not see CORELOG_REPEATS).
    gSetSink(gSinkSet, nullptr);
    WritePendingRepeats();
    std::size_t heldBack = 0;
    {
        const std::lock_guard<std::mutex> hold(gCountLock);
        heldBack = std::exchange(gHeldBack, 0);
    }
    if (heldBack > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "framescope: library: %zu more records not shown\n", heldBack);
        std::fflush(stderr);
    }
}

}  // namespace fstool
