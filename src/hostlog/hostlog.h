// Failure reports through the host's logging library.
#pragma once

namespace hostlog {

// Writes one failure report: lock, date, location ("file: %s line: %d "),
// then the message with unlock. Nothing it calls can fail the caller.
void Report(const char* sourceFile, int line, const char* message) noexcept;

}  // namespace hostlog

// Reports a failed check at the current line. The build maps source paths to
// paths relative to the repository, so the file text is e.g.
// "src/framescope/decrypt_entry.cpp", naming the module that made the check.
#define FS_REPORT(message) ::hostlog::Report(__FILE__, __LINE__, message)
