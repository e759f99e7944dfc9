// A small pool that runs one function on a bounded window of numbered
// items, several at once, while their owner takes the results in the order
// the items were added. The owner fills item n's slot (n % kSlots), adds it,
// and later waits for the first item not yet taken; while it waits it runs
// that item itself when no thread has begun it, so that the work never waits
// for a thread that has no processor, and one processor does it all in
// order. At most kSlots items are added and not taken: the memory that the
// slots' results hold stays bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fstool {

class OrderedWork {
  public:
    static constexpr std::size_t kSlots = 64;
    // Threads beside the owner: one fewer than the processors, at most
    // kMaxThreads (the read-ahead's threads take the rest).
    static constexpr std::size_t kMaxThreads = 3;
    static std::size_t DefaultThreads();

    // `run(slot)`: the work on the item in `slot`; it must not throw (an
    // error goes into the slot's results) and touches nothing but that
    // slot and what no item changes.
    OrderedWork(std::function<void(std::size_t slot)> run, std::size_t threads = DefaultThreads());
    // Waits for the items begun, then stops the threads.
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Items added and not taken.
    std::size_t InFlight() const { return added_ - taken_; }
    bool Full() const { return InFlight() == kSlots; }
    // The slot that the next item added goes into.
    std::size_t NextSlot() const { return added_ % kSlots; }
    // Hands the item in NextSlot() to the threads (not when Full()).
    void Add();
    // Waits until the first item not taken is done (running the items that
    // no thread has begun here meanwhile); returns its slot. Not when
    // InFlight() is 0.
    std::size_t WaitFirst();
    // Gives the first item's slot back for a new item.
    void TakeFirst() { ++taken_; }

  private:
    void Run();
    // Claims item `n` when no thread has: true when the caller is to run it.
    bool Claim(std::uint64_t n);
    void Done(std::uint64_t n);

    std::function<void(std::size_t)> run_;
    // Of the owner alone.
    std::uint64_t added_ = 0;
    std::uint64_t taken_ = 0;
    std::atomic<std::uint64_t> published_{0};  // added_, as the threads see it
    std::atomic<std::uint64_t> claimed_{0};    // items begun by someone
    std::atomic<std::uint64_t> done_[kSlots];  // per slot: the number + 1 of the item done
    std::atomic<int> sleepers_{0};
    std::atomic<bool> ownerWaits_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

}  // namespace fstool
