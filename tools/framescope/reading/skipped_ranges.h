// How the commands tell of the bytes that --resync skipped: one line per
// range, in the listing of `info` or on standard error, and the exit status.
#pragma once

#include <string>

#include "reading/stream_reader.h"

namespace fstool {

// "skipped offset 2160 length 5000: invalid frame header: ..."
std::string SkippedLine(const SkippedRange& range);

// Writes the ranges skipped since the last call to standard error, one line
// each, naming the file.
void ReportSkipped(StreamReader& reader);

// kExitResynced when the reader skipped anything, else kExitOk.
int ResyncStatus(const StreamReader& reader);

}  // namespace fstool
