/*
 * Holds what a thread writes to the two standard streams until its turn comes, then plays it back
 * in the order it was written. Write marks the error lines and passes the text to Hold, which
 * appends records to `held_` and has Spill move them to a temporary file when they grow past the
 * bound. Release, which may run on another thread, replays the temporary file before `held_`,
 * since the file has the older records. One mutex guards the flags and buffers, and `turn_` wakes
 * a writer that waits.
 */
#include "output/output_capture.h"

#include <cerrno>
#include <vector>

namespace fstool {

namespace {

// Not owned: the capture must outlive the ScopedCapture that set it.
thread_local OutputCapture* tCapture = nullptr;

constexpr std::string_view kPrefix = "framescope: ";
// One byte for the stream and four for the length of the text.
constexpr std::size_t kRecordHead = 5;

bool WriteStream(std::FILE* stream, std::string_view text) {
    if (text.empty()) return true;
    // Messages come after the data written before them.
    if (stream == stderr && std::fflush(stdout) != 0) return false;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::ferror(stream) == 0;
    if (stream == stderr) std::fflush(stderr);
    return written;
}

void PutLength(std::string& out, std::uint32_t value) {
    // Low byte first: a length of 300 (0x12C) is stored as 2C 01 00 00, which GetLength reads back
    // whatever the machine's byte order.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLength(const unsigned char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

// Writes out the records of `held`; false when a write failed.
bool Replay(std::string_view held) {
    while (held.size() >= kRecordHead) {
        const auto* head = reinterpret_cast<const unsigned char*>(held.data());
        const std::uint32_t length = GetLength(head + 1);
        // A record whose text is cut short counts as a failure, and none of it is written.
        if (held.size() - kRecordHead < length) return false;
        std::FILE* stream = head[0] == 2 ? stderr : stdout;
        if (!WriteStream(stream, held.substr(kRecordHead, length))) return false;
        held.remove_prefix(kRecordHead + length);
    }
    return true;
}

}  // namespace

OutputCapture::~OutputCapture() {
    if (spill_ != nullptr) std::fclose(spill_);
}

std::string OutputCapture::Marked(std::string_view text) {
    std::string out;
    out.reserve(text.size() + name_.size() + 2);
    while (!text.empty()) {
        // `lineStart_` lasts across calls, so text that continues a line begun in an earlier call
        // is not marked. With the name a.bin, "framescope: bad" becomes "framescope: a.bin: bad".
        if (lineStart_ && text.starts_with(kPrefix) &&
            !text.substr(kPrefix.size()).starts_with(name_ + ": ")) {
            out.append(kPrefix).append(name_).append(": ");
            text.remove_prefix(kPrefix.size());
        }
        const std::size_t end = text.find('\n');
        const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
        out.append(text.substr(0, take));
        lineStart_ = end != std::string_view::npos;
        text.remove_prefix(take);
    }
    return out;
}

bool OutputCapture::Write(std::FILE* stream, std::string_view text) {
    if (text.empty()) return true;
    std::unique_lock lock(mutex_);
    // Standard output is data and stays byte for byte as given. `marked` is a named string so that
    // the view into it stays valid during Hold.
    const std::string marked = stream == stderr ? Marked(text) : std::string();
    const std::string_view out = stream == stderr ? std::string_view(marked) : text;
    return Hold(stream, out, lock);
}

bool OutputCapture::Hold(std::FILE* stream, std::string_view text,
                         std::unique_lock<std::mutex>& lock) {
    // Records of a bounded size, so that reading them back stays bounded.
    constexpr std::size_t kMaxRecord = kHeldBytes;
    while (!text.empty()) {
        if (abandoned_) return true;
        if (through_) return WriteStream(stream, text);
        const std::string_view part = text.substr(0, kMaxRecord);
        held_ += static_cast<char>(stream == stderr ? 2 : 1);
        PutLength(held_, static_cast<std::uint32_t>(part.size()));
        held_.append(part);
        text.remove_prefix(part.size());
        // Starting empty, a text of 300000 bytes makes a record of 262144, which with its head
        // passes the bound and is spilled, then one of 37856 that stays in memory.
        if (held_.size() > kHeldBytes && !Spill()) {
            // No temporary file to be had: the file waits for its turn.
            turn_.wait(lock, [this] { return through_ || abandoned_; });
            // The wait gave up the mutex, so after a release the part added above has been dealt
            // with there, and the loop goes on with only the rest of the text.
            if (abandoned_) return true;
        }
    }
    return true;
}

bool OutputCapture::Spill() {
    if (spill_ == nullptr) spill_ = std::tmpfile();
    if (spill_ == nullptr) return false;
    // A write that failed is said when the file's turn comes.
    if (std::fwrite(held_.data(), 1, held_.size(), spill_) != held_.size()) spillFailed_ = true;
    held_.clear();
    return true;
}

bool OutputCapture::Release() {
    // Kept until the replay ends, so that a later write cannot get ahead of the held text.
    const std::lock_guard lock(mutex_);
    through_ = true;
    turn_.notify_all();  // the writes that waited go on once this returns
    if (spillFailed_) return false;
    if (spill_ != nullptr) {
        if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) return false;
        // Read back a piece at a time, whole records each.
        std::vector<char> piece(kHeldBytes);
        std::string pending;
        std::size_t got = 0;
        while ((got = std::fread(piece.data(), 1, piece.size(), spill_)) > 0) {
            pending.append(piece.data(), got);
            std::size_t whole = 0;
            while (pending.size() - whole >= kRecordHead) {
                const auto* head = reinterpret_cast<const unsigned char*>(pending.data() + whole);
                const std::size_t length = GetLength(head + 1);
                // A piece can end inside a record: a text of 262144 bytes takes 262149 with its
                // head, so one read cannot hold it and its bytes stay in `pending` for the next.
                if (pending.size() - whole - kRecordHead < length) break;
                whole += kRecordHead + length;
            }
            if (!Replay(std::string_view(pending).substr(0, whole))) return false;
            pending.erase(0, whole);
        }
        // Bytes left over here mean that the last record is incomplete.
        if (std::ferror(spill_) != 0 || !pending.empty()) return false;
        std::fclose(spill_);
        spill_ = nullptr;
    }
    const bool written = Replay(held_);
    held_.clear();
    held_.shrink_to_fit();
    return written;
}

void OutputCapture::Abandon() {
    const std::lock_guard lock(mutex_);
    // Hold checks this flag before `through_`, so it also stops writes after a release.
    abandoned_ = true;
    turn_.notify_all();
}

ScopedCapture::ScopedCapture(OutputCapture& capture) { tCapture = &capture; }

// Clears the pointer rather than restoring an earlier one, so scopes on one thread must not be
// nested.
ScopedCapture::~ScopedCapture() { tCapture = nullptr; }

OutputCapture* ThreadCapture() { return tCapture; }

void WriteStandardError(std::string_view text) {
    if (tCapture != nullptr) {
        tCapture->Write(stderr, text);
        return;
    }
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace fstool
