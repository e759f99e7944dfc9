// Where a command writes OUT, done so that nothing OUT points to is damaged.
//
// OUT is looked at first, symlinks followed to their target:
// - a regular file, or a name that is not there yet, is written through a
//   temporary file in the same folder (".NAME.part-<pid>-<n>", NAME cut so
//   that the whole name fits in 255 bytes), flushed to the disk and renamed
//   onto the name only when complete; a failed or interrupted run removes it
//   and leaves what was there. A regular file that is there is replaced only
//   when the command was given --force;
// - standard output ("-"), a device, a FIFO or a socket, and on Windows the
//   device names (NUL, CON, ...), are written directly, in order, with no
//   temporary file and no rename; what was written before a failure stays.
//   A FIFO that a run ends without opening is opened and closed at once, so
//   that a reader waiting for it sees the end of the file.
// A new file takes the permission bits asked for (the input's), less the
// umask.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace fstool {

struct OutputRules {
    bool force = false;  // an existing regular file may be replaced
    unsigned mode = 0666;
};

// The permission bits of a new output written from `input`: the input's, or
// 0666 when it has none (standard input, a pipe).
unsigned ModeFromInput(const std::string& input);

class OutputFile {
  public:
    // Looks at OUT and refuses (UsageError) a folder, a regular file
    // without rules.force, or the input itself; opens nothing yet.
    OutputFile(std::string name, OutputRules rules, const std::string& input = {});
    // Removes the temporary file unless Commit() ran.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The first write opens OUT (a FIFO's open waits for its reader).
    void Write(std::span<const std::uint8_t> bytes);
    // Flushes and closes; a file goes to the disk and is renamed onto OUT.
    void Commit();

    const std::string& Name() const { return name_; }
    bool IsStandardOutput() const { return kind_ == Kind::StandardOutput; }
    // Written in place: what is written cannot be taken back.
    bool Direct() const { return kind_ != Kind::File; }

  private:
    enum class Kind { File, Special, StandardOutput };

    void Open();
    void Discard() noexcept;
    [[noreturn]] void Fail(const std::string& what, int error);

    std::string name_;
    OutputRules rules_;
    Kind kind_ = Kind::File;
    std::filesystem::path target_;  // OUT with its symlinks followed
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;  // Open() ran
};

// The name of the temporary file for `target` on attempt `attempt`: at most
// 255 bytes (units of the native path encoding).
std::filesystem::path TemporaryName(const std::filesystem::path& target, long processId,
                                    int attempt);

}  // namespace fstool
