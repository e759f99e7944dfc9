// How the commands tell of the bytes that --resync skipped: one line per
// range, in the listing of `info` or on standard error.
#pragma once

#include <string>

#include "reading/stream_reader.h"

namespace fstool {

// "skipped offset 2160 length 5000: invalid frame header: ..."
std::string SkippedLine(const SkippedRange& range);

}  // namespace fstool
