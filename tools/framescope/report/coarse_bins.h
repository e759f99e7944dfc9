// Sums over a numeric axis (seconds, file offsets) in bins of equal width
// that double whenever there would be more than a limit of them: any number
// of values, in any order, in bounded memory. A bin's key is its start, a
// multiple of the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace fstool::report {

// `Sum` has `void Merge(const Sum&)`.
template <typename Sum>
class CoarseBins {
  public:
    explicit CoarseBins(std::size_t limit) : limit_(limit) {}

    Sum& At(std::uint64_t position) {
        Sum& sum = bins_[position - position % width_];
        if (bins_.size() <= limit_) return sum;
        Coarsen();
        return bins_[position - position % width_];
    }
    const std::map<std::uint64_t, Sum>& Bins() const { return bins_; }
    std::uint64_t Width() const { return width_; }

  private:
    void Coarsen() {
        while (bins_.size() > limit_) {
            width_ *= 2;
            std::map<std::uint64_t, Sum> wider;
            for (const auto& [start, sum] : bins_) wider[start - start % width_].Merge(sum);
            bins_ = std::move(wider);
        }
    }

    std::map<std::uint64_t, Sum> bins_;
    std::uint64_t width_ = 1;
    std::size_t limit_;
};

}  // namespace fstool::report
