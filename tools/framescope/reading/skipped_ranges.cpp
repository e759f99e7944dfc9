#include "reading/skipped_ranges.h"

#include <cstdio>

#include "cli/errors.h"

namespace fstool {

std::string SkippedLine(const SkippedRange& range) {
    return "skipped offset " + std::to_string(range.offset) + " length " +
           std::to_string(range.length) + ": " + range.reason;
}

void ReportSkipped(StreamReader& reader) {
    for (const SkippedRange& range : reader.TakeSkipped()) {
        std::fflush(stdout);  // in order with what the command printed before
        std::fprintf(stderr, "framescope: %s: %s\n", reader.Path().c_str(),
                     SkippedLine(range).c_str());
    }
}

int ResyncStatus(const StreamReader& reader) {
    return reader.SkippedRanges() > 0 ? kExitResynced : kExitOk;
}

}  // namespace fstool
