// Checked writes of the tool's text: every write to standard output (or to
// standard error, where a command's messages go when its data takes standard
// output) is looked at, and a failed one ends the run with an OutputError
// (InterruptedError when the reader of a pipe went away).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "framescope_platform.h"

namespace fstool {

class TextOutput {
  public:
    explicit TextOutput(std::FILE* stream) : stream_(stream) {}

    void Write(std::string_view text);
    void Printf(const char* format, ...) FS_PRINTF_FORMAT(2, 3);
    // Pushes out what is buffered; fails like Write.
    void Flush();

    std::FILE* Stream() const { return stream_; }

  private:
    [[noreturn]] void Fail() const;

    std::FILE* stream_;
};

// Appends the printf-style text to `out`: a line made for writing later.
void AppendPrintf(std::string& out, const char* format, ...) FS_PRINTF_FORMAT(2, 3);

// Standard output, and the stream that a command's own messages go to:
// standard output, or standard error when `dataOnStandardOutput`.
TextOutput StandardOutput();
TextOutput MessagesOutput(bool dataOnStandardOutput);

// Flushes and closes standard output at the end of a run; throws
// OutputError when anything written to it did not arrive.
void CloseStandardOutput();

}  // namespace fstool
