// Caller buffers of exactly the size stated to the library. Each lives in a
// heap block of its own, so AddressSanitizer stops the first byte read or
// written past the end; a result record also has guard zones on both sides,
// poisoned under AddressSanitizer and compared after every call elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace fuzzsupport {

class ExactBuffer {
  public:
    // `content` cut or zero-padded to `size` bytes.
    ExactBuffer(std::span<const std::uint8_t> content, std::size_t size);

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }
    std::vector<std::uint8_t> Copy() const { return {bytes_.get(), bytes_.get() + size_}; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

class GuardedRecord {
  public:
    static constexpr std::size_t kGuardSize = 64;

    // A record of `size` bytes, each set to `fill`.
    GuardedRecord(std::size_t size, std::uint8_t fill);
    ~GuardedRecord();
    GuardedRecord(const GuardedRecord&) = delete;
    GuardedRecord& operator=(const GuardedRecord&) = delete;

    std::uint8_t* data() { return block_.get() + kGuardSize; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {block_.get() + kGuardSize, size_}; }

    // Remembers the record as it is now (after the caller's own fields were set).
    void Snapshot();
    // Both guard zones hold their pattern.
    bool GuardsIntact() const;
    // The bytes [offset, offset + length) equal the snapshot.
    bool Unchanged(std::size_t offset, std::size_t length) const;
    bool Unchanged() const { return Unchanged(0, size_); }

  private:
    void SetGuardPoison(bool poisoned) const;

    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_;
    std::vector<std::uint8_t> snapshot_;
};

}  // namespace fuzzsupport
