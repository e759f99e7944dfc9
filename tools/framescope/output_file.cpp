/*
 * Writes a file under a temporary name in the target's folder and gives it the real name at the
 * end. The constructor creates the temporary file, Write fills it, and Commit closes and renames
 * it; Write may not be called after Commit. An open file_ and a non-empty temporary_ mark what is
 * still to be cleaned up, and Discard, run by the destructor and by Fail, relies on them.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "errors.h"
#include "platform.h"

namespace fstool {

namespace {

// A name beside the target, hidden and marked as unfinished.
std::filesystem::path TemporaryName(const std::filesystem::path& target, int attempt) {
    // The same folder means the same file system, which the final rename needs. Target "a.bin" in
    // process 42 gives ".a.bin.part-42-0" at first.
    std::filesystem::path name = target;
    name.replace_filename("." + target.filename().string() + ".part-" +
                          std::to_string(platform::ProcessId()) + "-" + std::to_string(attempt));
    return name;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temporary_ = TemporaryName(target_, attempt);
        file_ = platform::CreateNewFile(temporary_);
        // Only a name already taken is worth another number; any other error would come again.
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) {
        const std::string reason = std::strerror(errno);
        temporary_.clear();
        throw InputError(target_.string(), std::nullopt,
                         "cannot create a file in its folder: " + reason);
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        Fail(std::string("write failed: ") + std::strerror(errno));
    }
}

void OutputFile::Commit() {
    const bool flushed = std::fflush(file_) == 0;
    // Closed even when the flush failed, and file_ is then cleared, so Discard cannot close it a
    // second time.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) Fail(std::string("write failed: ") + std::strerror(errno));
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) Fail("cannot rename the finished file onto it: " + ec.message());
    // Nothing is left to remove, so the destructor leaves the finished file in place.
    temporary_.clear();
}

void OutputFile::Discard() noexcept {
    // Closed before the removal, since Windows does not normally delete an open file.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
    }
}

void OutputFile::Fail(const std::string& what) {
    Discard();
    throw InputError(target_.string(), std::nullopt, what);
}

void CheckOutputPath(const std::filesystem::path& input, const std::filesystem::path& output) {
    std::error_code ec;
    if (std::filesystem::is_directory(output, ec)) {
        throw UsageError("output " + output.string() + " is a directory");
    }
    // Compares the files themselves, so another spelling or a link to the input is caught too. An
    // output that does not exist yet passes.
    if (std::filesystem::exists(output, ec) && std::filesystem::equivalent(input, output, ec)) {
        throw UsageError("output " + output.string() +
                         " is the input file; the input is never written");
    }
}

}  // namespace fstool
