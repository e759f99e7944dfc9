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

// The text of the source line a report names, read from the repository
// ("" when the file or line does not exist), so that a test can check that
// the report really comes from the line of its check.
std::string SourceLine(const Report& report);

// Forgets what was recorded so far.
inline void ResetReports() { corelog_recording_reset(); }

}  // namespace fstest
