// A new file written through a temporary file beside it and renamed onto
// its name only when complete: a failed or interrupted run leaves the old
// file (or no file) in place, never a half-written one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace fstool {

class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path target);
    // Removes the temporary file unless Commit() ran.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    // Flushes, closes and renames the temporary file onto the target.
    void Commit();

    const std::filesystem::path& Target() const { return target_; }

  private:
    void Discard() noexcept;
    [[noreturn]] void Fail(const std::string& what);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
};

// Refuses (UsageError) an output that is a directory or the input itself.
void CheckOutputPath(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace fstool
