// A progress bar on standard error, drawn only when that is a terminal and
// only once the work has run for a moment; it erases itself when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fstool {

class Progress {
  public:
    // `total` in bytes, when known. A command that writes its results to
    // standard output passes `writesStdout`: then the bar is only drawn
    // when that output does not go to the same terminal.
    Progress(std::string label, std::optional<std::uint64_t> total, bool writesStdout);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::uint64_t done);
    void Finish();

  private:
    void Draw(std::uint64_t done);

    std::string label_;
    std::optional<std::uint64_t> total_;
    bool enabled_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace fstool
