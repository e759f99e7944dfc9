#include "reading/ordered_work.h"

#include <chrono>

#include "os/platform.h"

namespace fstool {

namespace {

// Looks before sleeping: an item takes microseconds, a sleep and a wake
// as long, and a thread that sleeps at every gap would double the cost.
constexpr int kSpins = 1000;
// Sleeping threads are woken when this many items wait: the owner runs
// the items no thread has begun, and a wake for each costs more than it.
constexpr std::uint64_t kWakeBacklog = 4;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

std::size_t OrderedWork::DefaultThreads() {
    const unsigned processors = std::thread::hardware_concurrency();  // 0: not known
    if (processors <= 1) return 1;
    return processors - 1 < kMaxThreads ? processors - 1 : kMaxThreads;
}

OrderedWork::OrderedWork(std::function<void(std::size_t)> run, std::size_t threads)
    : run_(std::move(run)) {
    for (std::atomic<std::uint64_t>& done : done_) done = 0;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

OrderedWork::~OrderedWork() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void OrderedWork::Add() {
    ++added_;
    published_.store(added_);
    // Seen by a thread that goes to sleep, or it sees the item (both
    // sequentially consistent).
    if (sleepers_.load() > 0 && added_ - claimed_.load() >= kWakeBacklog) {
        const std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
}

bool OrderedWork::Claim(std::uint64_t n) {
    std::uint64_t expected = n;
    return claimed_.compare_exchange_strong(expected, n + 1);
}

void OrderedWork::Done(std::uint64_t n) {
    done_[n % kSlots].store(n + 1);
    if (ownerWaits_.load()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
}

std::size_t OrderedWork::WaitFirst() {
    const std::uint64_t n = taken_;
    const std::size_t slot = n % kSlots;
    int idle = 0;
    for (;;) {
        if (done_[slot].load() == n + 1) return slot;
        // Rather than wait, the owner runs the next item no thread has begun
        // (the first, when none has): the threads may have no processor.
        const std::uint64_t next = claimed_.load();
        if (next < added_) {
            if (Claim(next)) {
                run_(next % kSlots);
                done_[next % kSlots].store(next + 1);
            }
            continue;
        }
        if (++idle < kSpins) {
            Pause();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ownerWaits_.store(true);
        while (done_[slot].load() != n + 1) {
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        ownerWaits_.store(false);
        return slot;
    }
}

void OrderedWork::Run() {
    // Signals are for the owner's thread.
    platform::BlockSignalsInThisThread();
    int idle = 0;
    while (!stop_.load()) {
        const std::uint64_t next = claimed_.load();
        if (next < published_.load()) {
            if (Claim(next)) {
                run_(next % kSlots);
                Done(next);
                idle = 0;
            }
            continue;
        }
        if (++idle < kSpins) {
            Pause();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        while (!stop_.load() && claimed_.load() >= published_.load()) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        sleepers_.fetch_sub(1);
        idle = 0;
    }
}

}  // namespace fstool
