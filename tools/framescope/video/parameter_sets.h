// The parameter sets in force at a point of a stream (VPS, SPS and PPS of
// H.265; SPS and PPS of H.264), each by its type and id, the last one met
// of each winning: what a decoder that starts there must be given first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "annexb.h"
#include "framebuild.h"

namespace fstool {

// The NAL unit type and id of a parameter set; nullopt for any other NAL
// unit and for a parameter set whose id cannot be read (cut short).
struct ParameterSetId {
    int type = 0;
    std::uint32_t id = 0;
    auto operator<=>(const ParameterSetId&) const = default;
};
std::optional<ParameterSetId> ParameterSetOf(framebuild::Codec codec,
                                             std::span<const std::uint8_t> data,
                                             const framebuild::NalUnit& nal);

class ParameterSets {
  public:
    explicit ParameterSets(framebuild::Codec codec) : codec_(codec) {}

    framebuild::Codec Codec() const { return codec_; }
    // Takes the parameter sets of one access unit (`nals` split from `data`).
    void Take(std::span<const std::uint8_t> data, const std::vector<framebuild::NalUnit>& nals);
    bool Empty() const { return sets_.empty(); }

    // `data` with the parameter sets in force that it does not carry itself
    // put in, each with a 4-byte start code: the VPS and SPS after its
    // access unit delimiter, the PPS after its own parameter sets (so that
    // each comes after those it refers to). `added` says how many.
    framebuild::Bytes CarriedInto(std::span<const std::uint8_t> data,
                                  const std::vector<framebuild::NalUnit>& nals,
                                  std::size_t& added) const;

  private:
    framebuild::Codec codec_;
    // The NAL unit without its start code. Ordered by type: for both codecs
    // the types of VPS, SPS and PPS are in that order.
    std::map<ParameterSetId, framebuild::Bytes> sets_;
};

}  // namespace fstool
