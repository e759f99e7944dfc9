/*
 * Walks the short-term reference picture sets of an H.265 SPS to leave the reader at the field
 * behind them. Each set is either written out or predicted from the one before it, and a predicted
 * set has one group of flags for each picture of its source and one more. The sets must therefore
 * be rebuilt in full, as a wrong size would shift every later read.
 */
#include "video/short_term_ref_sets.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fstool {

namespace {

// At most 16 pictures a set (sps_max_dec_pic_buffering of 16).
constexpr unsigned kMaxPictures = 16;

// Picture order count distances from the current picture. Both readers keep a set to 16 pictures,
// which ReadPredicted relies on for the size of its flag array.
struct RefSet {
    std::vector<std::int32_t> negative;  // DeltaPocS0, in order
    std::vector<std::int32_t> positive;  // DeltaPocS1
    std::size_t Size() const { return negative.size() + positive.size(); }
};

// Predicted from `ref` (7.4.8, the derivation of DeltaPocS0 and DeltaPocS1).
RefSet ReadPredicted(BitReader& bits, const RefSet& ref) {
    const bool negativeSign = bits.Flag();  // delta_rps_sign
    const std::int64_t magnitude = std::int64_t{bits.UeAtMost(0x7FFF, "abs_delta_rps_minus1")} + 1;
    const std::int64_t deltaRps = negativeSign ? -magnitude : magnitude;
    // used_by_curr_pic_flag or use_delta_flag of each picture of `ref`
    // (negatives, positives), and of the reference picture itself last.
    std::array<bool, kMaxPictures + 1> use{};
    for (std::size_t j = 0; j <= ref.Size(); ++j) {
        const bool used = bits.Flag();
        // The second flag is in the stream only when the first is 0, so the short circuit also
        // decides how many bits are read.
        use[j] = used || bits.Flag();
    }
    const std::size_t negatives = ref.negative.size();
    RefSet set;
    auto add = [&set](std::vector<std::int32_t>& list, std::int64_t delta) {
        if (set.Size() >= kMaxPictures) throw BitstreamError("a reference set of over 16 pictures");
        list.push_back(static_cast<std::int32_t>(delta));
    };
    // Going backwards through the positives, then the reference picture, then the negatives keeps
    // the nearest picture first. With negatives -1, -3, positive 2, a `deltaRps` of -1 and all
    // flags set, the new negatives are -1, -2, -4 and the positive is 1.
    for (std::size_t j = ref.positive.size(); j-- > 0;) {
        const std::int64_t delta = ref.positive[j] + deltaRps;
        if (delta < 0 && use[negatives + j]) add(set.negative, delta);
    }
    if (deltaRps < 0 && use[ref.Size()]) add(set.negative, deltaRps);
    for (std::size_t j = 0; j < negatives; ++j) {
        const std::int64_t delta = ref.negative[j] + deltaRps;
        if (delta < 0 && use[j]) add(set.negative, delta);
    }
    // The mirror image of the negative list: the farthest negative comes first, as it lands
    // nearest above 0.
    for (std::size_t j = negatives; j-- > 0;) {
        const std::int64_t delta = ref.negative[j] + deltaRps;
        if (delta > 0 && use[j]) add(set.positive, delta);
    }
    if (deltaRps > 0 && use[ref.Size()]) add(set.positive, deltaRps);
    for (std::size_t j = 0; j < ref.positive.size(); ++j) {
        const std::int64_t delta = ref.positive[j] + deltaRps;
        if (delta > 0 && use[negatives + j]) add(set.positive, delta);
    }
    return set;
}

RefSet ReadExplicit(BitReader& bits) {
    const std::uint32_t negatives = bits.UeAtMost(kMaxPictures, "num_negative_pics");
    const std::uint32_t positives = bits.UeAtMost(kMaxPictures - negatives, "num_positive_pics");
    RefSet set;
    std::int64_t poc = 0;
    for (std::uint32_t i = 0; i < negatives; ++i) {
        // Each step is at least 1 and counts from the picture before: coded values 0 and 2 give -1
        // and -4.
        poc -= std::int64_t{bits.UeAtMost(0x7FFF, "delta_poc_s0_minus1")} + 1;
        bits.Skip(1);  // used_by_curr_pic_s0_flag
        set.negative.push_back(static_cast<std::int32_t>(poc));
    }
    poc = 0;
    for (std::uint32_t i = 0; i < positives; ++i) {
        poc += std::int64_t{bits.UeAtMost(0x7FFF, "delta_poc_s1_minus1")} + 1;
        bits.Skip(1);  // used_by_curr_pic_s1_flag
        set.positive.push_back(static_cast<std::int32_t>(poc));
    }
    return set;
}

}  // namespace

void SkipShortTermRefPicSets(BitReader& bits, unsigned count) {
    std::vector<RefSet> sets;
    sets.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // inter_ref_pic_set_prediction_flag; in the SPS a set is predicted
        // from the one before it.
        const bool predicted = i != 0 && bits.Flag();
        sets.push_back(predicted ? ReadPredicted(bits, sets.back()) : ReadExplicit(bits));
    }
}

}  // namespace fstool
