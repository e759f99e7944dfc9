// Memory that reads out of a file land in. Its first byte lies on a page
// boundary: the system's copy out of the page cache runs several times
// slower into a buffer that is not aligned to a cache line on some
// processors (4 times on one seen), and large blocks of the allocator begin
// 16 bytes past a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fstool {

class ReadBuffer {
  public:
    static constexpr std::size_t kAlignment = 4096;

    ReadBuffer() = default;
    // `size` bytes, not cleared, of which byte `alignedAt` lies on a page
    // boundary (the first byte a read writes, where bytes are kept in front).
    explicit ReadBuffer(std::size_t size, std::size_t alignedAt = 0);

    std::uint8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    void reset() {
        memory_.reset();
        bytes_ = nullptr;
    }

  private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::uint8_t* bytes_ = nullptr;
};

}  // namespace fstool
