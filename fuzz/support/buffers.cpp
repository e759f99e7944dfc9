/*
 * Supplies heap buffers that expose out-of-bounds access by the code using them. One kind is
 * allocated at exactly the requested size; the other places its payload between two patterned
 * guard zones and keeps a snapshot to compare against later. Under AddressSanitizer the guards are
 * also poisoned, so instrumented stray accesses are reported at once; otherwise only the pattern
 * check reveals stray writes.
 */
#include "buffers.h"

#include <algorithm>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_HAVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_HAVE_ASAN 1
#endif
#if defined(FUZZ_HAVE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace fuzzsupport {

namespace {

// The value varies with position, so a constant fill cannot match a run of guard bytes: index 0
// gives 0x5A, index 1 gives 0x5D.
std::uint8_t GuardByte(std::size_t index) { return static_cast<std::uint8_t>(0x5A ^ (index * 7)); }

}  // namespace

ExactBuffer::ExactBuffer(std::span<const std::uint8_t> content, std::size_t size)
    : bytes_(new std::uint8_t[size]), size_(size) {
    // Longer content is cut to size and shorter content is zero-padded: 3 bytes in a buffer of 5
    // leave two trailing zeros.
    const std::size_t copied = std::min(content.size(), size);
    std::copy_n(content.begin(), copied, bytes_.get());
    std::fill(bytes_.get() + copied, bytes_.get() + size, std::uint8_t{0});
}

GuardedRecord::GuardedRecord(std::size_t size, std::uint8_t fill)
    : block_(new std::uint8_t[size + 2 * kGuardSize]), size_(size) {
    std::uint8_t* const block = block_.get();
    for (std::size_t i = 0; i < kGuardSize; ++i) {
        block[i] = GuardByte(i);
        block[kGuardSize + size + i] = GuardByte(i + kGuardSize);
    }
    std::fill(block + kGuardSize, block + kGuardSize + size, fill);
    Snapshot();
    // Poisoning comes last because the guard writes above would otherwise be reported.
    SetGuardPoison(true);
}

GuardedRecord::~GuardedRecord() { SetGuardPoison(false); }

// Calling this again moves the baseline that Unchanged compares against.
void GuardedRecord::Snapshot() {
    snapshot_.assign(block_.get() + kGuardSize, block_.get() + kGuardSize + size_);
}

bool GuardedRecord::GuardsIntact() const {
    // The guards must be readable for the comparison, so poison is lifted here and restored before
    // returning.
    SetGuardPoison(false);
    const std::uint8_t* const block = block_.get();
    bool intact = true;
    for (std::size_t i = 0; i < kGuardSize; ++i) {
        intact = intact && block[i] == GuardByte(i) &&
                 block[kGuardSize + size_ + i] == GuardByte(i + kGuardSize);
    }
    SetGuardPoison(true);
    return intact;
}

bool GuardedRecord::Unchanged(std::size_t offset, std::size_t length) const {
    // Subtracting avoids wraparound in offset + length. With size_ 16 and offset 8, any length
    // above 8 yields false, while an empty range at offset 16 passes.
    if (offset > size_ || length > size_ - offset) return false;
    return std::equal(snapshot_.begin() + static_cast<std::ptrdiff_t>(offset),
                      snapshot_.begin() + static_cast<std::ptrdiff_t>(offset + length),
                      block_.get() + kGuardSize + offset);
}

void GuardedRecord::SetGuardPoison(bool poisoned) const {
#if defined(FUZZ_HAVE_ASAN)
    std::uint8_t* const block = block_.get();
    if (poisoned) {
        ASAN_POISON_MEMORY_REGION(block, kGuardSize);
        ASAN_POISON_MEMORY_REGION(block + kGuardSize + size_, kGuardSize);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(block, kGuardSize);
        ASAN_UNPOISON_MEMORY_REGION(block + kGuardSize + size_, kGuardSize);
    }
#else
    (void)poisoned;
#endif
}

}  // namespace fuzzsupport
