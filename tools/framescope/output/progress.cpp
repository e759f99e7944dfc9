/*
 * Shows how far a long job has come by rewriting one line on standard error. The constructor
 * decides once whether anything is drawn, so a disabled bar costs each Update a single test.
 * Update limits the rate by the clock and passes the byte count to Draw, which sets drawn_; Finish
 * erases the line only when that flag is set.
 */
#include "output/progress.h"

#include <cstdio>

#include "os/platform.h"
#include "output/output_capture.h"

namespace fstool {

namespace {

constexpr auto kDelay = std::chrono::milliseconds(300);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

}  // namespace

Progress::Progress(std::string label, std::optional<std::uint64_t> total, bool writesStdout)
    : label_(std::move(label)), total_(total), start_(std::chrono::steady_clock::now()) {
    // A file of a batch draws none: the batch's files run side by side.
    enabled_ = ThreadCapture() == nullptr && platform::IsTerminal(stderr) &&
               !(writesStdout && platform::IsTerminal(stdout));
}

Progress::~Progress() { Finish(); }

void Progress::Update(std::uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first 300 ms draw nothing; after the first draw the next must wait 100 ms. lastDraw_
    // means nothing until drawn_ is set.
    if (now - start_ < kDelay || (drawn_ && now - lastDraw_ < kInterval)) return;
    lastDraw_ = now;
    Draw(done);
}

void Progress::Draw(std::uint64_t done) {
    const unsigned long long mib = done >> 20;
    if (total_ && *total_ > 0) {
        // With 50 of 200 bytes done, filled is 50 * 30 / 200 = 7 and percent is 25.
        const int filled = static_cast<int>(done * kWidth / *total_);
        const int percent = static_cast<int>(done * 100 / *total_);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r%s [%s] %3d%% %llu of %llu MiB", label_.c_str(), bar, percent, mib,
                     static_cast<unsigned long long>(*total_ >> 20));
    } else {
        std::fprintf(stderr, "\r%s %llu MiB", label_.c_str(), mib);
    }
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // Cleared so that the destructor does nothing after an explicit Finish.
    drawn_ = false;
}

}  // namespace fstool
