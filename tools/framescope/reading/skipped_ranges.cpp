#include "reading/skipped_ranges.h"

namespace fstool {

std::string SkippedLine(const SkippedRange& range) {
    return "skipped offset " + std::to_string(range.offset) + " length " +
           std::to_string(range.length) + ": " + range.reason;
}

}  // namespace fstool
