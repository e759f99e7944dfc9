// One file's share of a run over many files: while a thread works on a file
// of the batch, what it writes to standard output and standard error is
// held for that file (in memory up to a bound, then in a temporary file, or
// where none can be made the thread waits for the file's turn),
// each standard error line marked with the file's name, until the file's
// turn comes; from then on it goes straight through. Without a capture on
// the thread, writes go to the streams as they always did.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace fstool {

class OutputCapture {
  public:
    // Held in memory up to this many bytes, then moved to a temporary file.
    static constexpr std::size_t kHeldBytes = 256 << 10;

    explicit OutputCapture(std::string name) : name_(std::move(name)) {}
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    const std::string& Name() const { return name_; }

    // From the thread that works on the file; false when a write failed
    // (errno says why).
    bool Write(std::FILE* stream, std::string_view text);

    // The file's turn: writes out what was held, then lets later writes
    // through. False when a write failed.
    bool Release();

    // The batch stopped before the file's turn: what it writes from now on
    // is dropped, and a write waiting for the turn returns.
    void Abandon();

  private:
    bool Hold(std::FILE* stream, std::string_view text, std::unique_lock<std::mutex>& lock);
    // Moves what is held to the temporary file; false when none can be made.
    bool Spill();
    // Adds "NAME: " after "framescope: " at each line start that lacks it.
    std::string Marked(std::string_view text);

    std::string name_;
    std::mutex mutex_;
    std::condition_variable turn_;  // through_ was set
    bool through_ = false;
    bool abandoned_ = false;
    bool lineStart_ = true;  // of what goes to standard error
    std::string held_;       // records: stream (1 byte), length (4 bytes, LE), text
    std::FILE* spill_ = nullptr;
    bool spillFailed_ = false;
};

// Sets the capture of the calling thread for its lifetime.
class ScopedCapture {
  public:
    explicit ScopedCapture(OutputCapture& capture);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
};

// The calling thread's capture, or nullptr.
OutputCapture* ThreadCapture();

// One message line on standard error, after what went to standard output
// before it (held for the file of the batch, where there is one). A failed
// write of a message is not the run's failure.
void WriteStandardError(std::string_view text);

}  // namespace fstool
