/*
 * Writes a command's output so that a regular file appears under its name only when complete. The
 * constructor settles the kind of target and refuses unsuitable ones; the first Write, or Commit
 * when nothing was written, calls Open. Commit then flushes, syncs, closes and renames, in that
 * order. Errors go through Fail, which calls Discard before it throws, and the destructor calls
 * Discard as well. An empty `temporary_` and a null `file_` mean that nothing is left to clean up,
 * so both are reset as soon as their resource is gone.
 */
#include "output/output_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/errors.h"
#include "os/platform.h"

namespace fstool {

namespace fs = std::filesystem;

namespace {

// Longest file name that Linux and Windows file systems take.
constexpr std::size_t kNameMax = 255;
// Longer chains of symlinks are refused, as the kernel does.
constexpr int kMaxLinks = 40;

fs::path FollowLinks(const std::string& name) {
    fs::path path(name);
    for (int depth = 0;; ++depth) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        // A missing name is not a symlink either, so a link that points nowhere gives the path of
        // its absent target, which can then be created.
        if (!fs::is_symlink(status)) return path;
        // Forty links are followed; the forty-first is refused, which also ends a loop of links.
        if (depth == kMaxLinks)
            throw UsageError("output " + name + ": too many levels of symlinks");
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) throw UsageError("output " + name + ": cannot read the symlink: " + ec.message());
        // A relative link counts from the folder that holds it: out/a pointing to ../b gives
        // out/../b.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

bool SameFile(const fs::path& a, const std::string& b) {
    std::error_code ec;
    // Compares the files themselves and not their names, so a hard link or another spelling of the
    // input is caught too.
    return !b.empty() && b != "-" && fs::is_regular_file(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

unsigned ModeFromInput(const std::string& input) {
    if (input.empty() || input == "-") return 0666;
    return platform::PermissionBits(input).value_or(0666);
}

fs::path TemporaryName(const fs::path& target, long processId, int attempt) {
    using String = fs::path::string_type;
    const fs::path tail(".part-" + std::to_string(processId) + "-" + std::to_string(attempt));
    const String suffix = tail.native();
    String base = target.filename().native();
    // The 1 is for the leading dot. With process 1234 and attempt 0 the suffix .part-1234-0 has 12
    // units, which leaves 242 for the base; video.bin becomes .video.bin.part-1234-0.
    const std::size_t room = kNameMax - 1 - suffix.size();
    if (base.size() > room) base.resize(room);
    String name;
    name.push_back('.');
    name += base;
    name += suffix;
    fs::path path = target;
    // Staying in the target's folder keeps both names on one file system, which the rename in
    // Commit needs.
    path.replace_filename(fs::path(name));
    return path;
}

OutputFile::OutputFile(std::string name, OutputRules rules, const std::string& input)
    : name_(std::move(name)), rules_(rules) {
    if (name_ == "-") {
        kind_ = Kind::StandardOutput;
        return;
    }
    if (name_.empty()) {
        throw ArgumentError("--output: an empty name: give a path, or - for standard output");
    }
    if (platform::IsWindowsDeviceName(name_)) {
        kind_ = Kind::Special;
        target_ = name_;
        return;
    }
    // The rename must replace the file that a symlink points to; done on the link's own name, it
    // would replace the link.
    target_ = FollowLinks(name_);
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    switch (status.type()) {
        case fs::file_type::not_found:
            kind_ = Kind::File;
            break;
        case fs::file_type::regular:
            // Checked before `force`, so that not even --force lets the input be replaced.
            if (SameFile(target_, input)) {
                throw UsageError("output " + name_ +
                                 " is the input file; the input is never written");
            }
            if (!rules_.force) {
                throw UsageError("output " + name_ + " exists: -f/--force replaces it");
            }
            kind_ = Kind::File;
            break;
        case fs::file_type::directory:
            throw UsageError("output " + name_ + " is a directory");
        case fs::file_type::none:
            throw UsageError("output " + name_ + ": cannot look at it: " + ec.message());
        default:  // a device, a FIFO, a socket
            kind_ = Kind::Special;
            break;
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Open() {
    // Set before the attempt, so that Discard does not open a FIFO again after its open has
    // failed.
    opened_ = true;
    switch (kind_) {
        case Kind::StandardOutput:
            // Text already in the buffer goes out before the stream changes its mode.
            std::fflush(stdout);
            platform::SetBinary(stdout);
            file_ = stdout;
            return;
        case Kind::Special:
            file_ = platform::OpenSpecialForWriting(target_);
            if (file_ == nullptr) {
                if (platform::Interrupted()) throw InterruptedError();
                Fail("cannot open for writing", errno);
            }
            return;
        case Kind::File:
            break;
    }
    int error = 0;
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temporary_ = TemporaryName(target_, platform::ProcessId(), attempt);
        file_ = platform::CreateNewFile(temporary_, rules_.mode);
        error = errno;
        // A name that is taken leads to the next attempt number; another error would not go away
        // with a new name, so it ends the loop.
        if (file_ == nullptr && error != EEXIST) break;
    }
    if (file_ == nullptr) {
        // No file was created under this name, so Discard must not remove one that belongs to
        // someone else.
        temporary_.clear();
        const fs::path folder = target_.parent_path();
        std::string where = "cannot create a file in its folder " +
                            (folder.empty() ? std::string(".") : folder.string());
        // A symlink whose target is missing: say where it points.
        if (target_ != fs::path(name_))
            where += " (the symlink points to " + target_.string() + ")";
        Fail(where, error);
    }
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
    // Comes before the test for empty input, so that even an empty write opens the output.
    if (file_ == nullptr) Open();
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        Fail("write failed", errno);
    }
}

void OutputFile::Commit() {
    if (file_ == nullptr) Open();
    std::FILE* file = file_;
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
    int error = errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok && kind_ == Kind::File && !platform::SyncToDisk(file)) {
        ok = false;
        error = errno;
    }
    if (kind_ == Kind::StandardOutput) {
        // Closed with the tool's other output at the end of the run.
        file_ = nullptr;
        if (!ok) Fail("write failed", error);
        return;
    }
    // Cleared before the close, since Fail calls Discard, which would otherwise close the stream a
    // second time.
    file_ = nullptr;
    // The close can report a write error of its own, but an earlier error is the one that is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) Fail("write failed", error);
    if (kind_ != Kind::File) return;
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        Discard();
        throw OutputError(name_ + ": cannot rename the finished file onto it: " + ec.message());
    }
    temporary_.clear();
    // The rename is a change to the folder, so the folder is synced as well.
    platform::SyncFolder(target_.parent_path());
}

void OutputFile::Discard() noexcept {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    // Setting `opened_` here makes this happen once, however often Discard runs.
    if (!opened_ && kind_ == Kind::Special) {
        opened_ = true;
        platform::EndFifoForReader(target_);
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

void OutputFile::Fail(const std::string& what, int error) {
    // The error code comes in as an argument because the clean-up can change errno.
    Discard();
    // A reader that has gone away ends the run as an interruption, not as a failed write.
    if (platform::BrokenPipe()) throw InterruptedError();
    const std::string where = kind_ == Kind::StandardOutput ? "standard output" : name_;
    throw OutputError(where + ": " + what + ": " + std::strerror(error));
}

}  // namespace fstool
