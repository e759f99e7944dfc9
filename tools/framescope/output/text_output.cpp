/*
 * Writes text to a stdio stream and turns each failure into an exception. When the calling thread
 * has a capture, Write and Printf send the text there instead and Flush does nothing. Otherwise
 * standard error first gets the library's pending log records, then the text goes to the stream.
 * Fail picks the exception, and CloseStandardOutput makes the last check, after which standard
 * output can no longer be used.
 */
#include "output/text_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "cli/errors.h"
#include "os/platform.h"
#include "output/output_capture.h"
#include "reading/library_log.h"

namespace fstool {

namespace {

std::string StreamName(std::FILE* stream) {
    return stream == stdout ? "standard output" : "standard error";
}

}  // namespace

void TextOutput::Write(std::string_view text) {
    if (text.empty()) return;
    if (OutputCapture* capture = ThreadCapture(); capture != nullptr) {
        if (!capture->Write(stream_, text)) Fail();
        return;
    }
    // The tool's messages come after the library's records they follow.
    if (stream_ == stderr) FlushLibraryLog();
    // The stream's error mark stays set, so ferror also reports a failure of an earlier write.
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() ||
        std::ferror(stream_) != 0) {
        Fail();
    }
}

void TextOutput::Printf(const char* format, ...) {
    std::va_list args;
    if (ThreadCapture() != nullptr) {
        va_start(args, format);
        char line[512];
        // vsnprintf returns the full length even when it cuts the text: 511 characters fit in
        // line, 512 do not and take the longer way below.
        const int length = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (length < 0) Fail();
        if (static_cast<std::size_t>(length) < sizeof line) {
            Write(std::string_view(line, static_cast<std::size_t>(length)));
            return;
        }
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        // The first pass used up the arguments, so they are started again for the second.
        va_start(args, format);
        std::vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
        // Drops the terminating null that vsnprintf needed room for.
        text.pop_back();
        Write(text);
        return;
    }
    if (stream_ == stderr) FlushLibraryLog();
    va_start(args, format);
    const int written = std::vfprintf(stream_, format, args);
    va_end(args);
    if (written < 0 || std::ferror(stream_) != 0) Fail();
}

void TextOutput::Flush() {
    if (ThreadCapture() != nullptr) return;  // the batch writes it out in its turn
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) Fail();
}

void TextOutput::Fail() const {
    // Kept first, since later calls may change errno.
    const int error = errno;
    if (platform::BrokenPipe()) throw InterruptedError();
    throw OutputError(StreamName(stream_) + ": write failed: " + std::strerror(error));
}

void AppendPrintf(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A format that fails leaves `out` as it was.
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof line) {
        out.append(line, static_cast<std::size_t>(length));
        return;
    }
    const std::size_t at = out.size();
    // The text is formatted in place behind the old contents, with one extra byte for the null.
    out.resize(at + static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    out.pop_back();
}

TextOutput StandardOutput() { return TextOutput(stdout); }

TextOutput MessagesOutput(bool dataOnStandardOutput) {
    return TextOutput(dataOnStandardOutput ? stderr : stdout);
}

void CloseStandardOutput() {
    // An error mark left by an earlier write can fail the test below without setting errno; zero
    // then leads to "unknown error" and not to a stale reason.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    // A failed flush came first and keeps its own reason; the close's reason counts only when the
    // flush succeeded.
    if (flushed && !closed) error = errno;
    if (flushed && closed) return;
    if (platform::BrokenPipe()) throw InterruptedError();
    throw OutputError(std::string("standard output: write failed: ") +
                      (error != 0 ? std::strerror(error) : "unknown error"));
}

}  // namespace fstool
