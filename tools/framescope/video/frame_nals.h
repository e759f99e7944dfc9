// What the frame data (an Annex B access unit) holds: its NAL unit types,
// whether it is a key frame, and its sequence parameter set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "video/sps_reader.h"

namespace fstool {

struct FrameNals {
    std::vector<int> types;  // nal_unit_type of each NAL unit, in order
    bool keyFrame = false;   // an IDR (H.264) or IRAP (H.265) picture
};

FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data);
// Of the NAL units of `data` already found.
FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals);

// "9,7,8,6,5"; "-" for none.
std::string NalTypeList(const std::vector<int>& types);

// The details of the first SPS in the data; nullopt when it holds none.
// Throws SpsError when the first one cannot be read.
std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data);
std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data,
                                      const std::vector<framebuild::NalUnit>& nals);

// The stream's details, from the first sequence parameter set met.
struct VideoDetails {
    std::optional<StreamDetails> details;
    std::size_t frame = 0;   // the frame that held it
    std::string error;       // why the first one could not be read
    std::size_t unread = 0;  // encrypted frames not read before one was found

    bool Found() const { return details.has_value() || !error.empty(); }
    // Looks for the SPS in the data of frame `index`, until one was found.
    void Look(framebuild::Codec codec, std::size_t index, std::span<const std::uint8_t> data);
    // The same, of the NAL units of `data` already found.
    void Look(framebuild::Codec codec, std::size_t index, std::span<const std::uint8_t> data,
              const std::vector<framebuild::NalUnit>& nals);
};

}  // namespace fstool
