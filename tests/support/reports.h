// Reads the recording logging stand-in back as whole failure reports.
#pragma once

#include <string>
#include <vector>

#include "recording_corelog.h"

namespace fstest {

struct Report {
    std::string file;
    int line = 0;
    std::string message;
};

// The calls recorded since the last reset, grouped into reports. Every group
// must be exactly lock, date, msg("file: %s line: %d ", file, line),
// unlock(message) with the lock held: otherwise `wellFormed` is false and
// `problem` says what was wrong.
struct RecordedReports {
    std::vector<Report> reports;
    bool wellFormed = true;
    std::string problem;
};

RecordedReports TakeReports();

// Forgets what was recorded so far.
inline void ResetReports() { corelog_recording_reset(); }

}  // namespace fstest
