// What the frame data (an Annex B access unit) holds: its NAL unit types,
// whether it is a key frame, its picture type and field order, and its
// sequence parameter set. The one place where a key frame is decided.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "video/known_parameter_sets.h"
#include "video/sps_reader.h"

namespace fstool {

struct FrameNals {
    std::vector<int> types;  // nal_unit_type of each NAL unit, in order
    // A picture a decoder can start at: an IDR (H.264) or IRAP (H.265)
    // picture, or an I picture with a recovery point SEI whose count is 0.
    bool keyFrame = false;
    // 'I', 'P' or 'B': B when a slice is B, else P when one is P or SP,
    // else I. 0 when a slice's type is not known (its parameter sets were
    // not sent) or the frame holds no slice.
    char pictureType = 0;
    std::optional<unsigned> temporalId;  // H.265 TemporalId of the first slice
    // The field order the picture shows, as FieldOrderOf; empty when the
    // stream does not say.
    std::string fieldOrder;
};

// `sets` holds the parameter sets sent before this frame; the frame's own
// are added to it. Without it, only the frame's own are known.
FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data,
                 KnownParameterSets* sets = nullptr);
// Of the NAL units of `data` already found.
FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals, KnownParameterSets* sets = nullptr);
// The same with `before` left as it is (the frame's own sets, if any, are
// added to a copy of it): for a frame read apart from the frames before it.
// `ownSetsKnown`: the frame's sets are those last added to `before`
// (RepeatsParameterSets), so that it is read as it is.
FrameNals NalsOf(framebuild::Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals, const KnownParameterSets& before,
                 bool ownSetsKnown = false);

// Whether the NAL units of `data` hold an SPS or a PPS.
bool HoldsParameterSets(framebuild::Codec codec, std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals);
// Whether the frame's SPS and PPS NAL units are byte for byte `last`, the
// bytes of those of the frame before that held sets; else `last` becomes
// theirs. A frame that sends the same sets again changes nothing that is
// known, at any point of the frame: each replaces its equal by its id.
bool RepeatsParameterSets(framebuild::Codec codec, std::span<const std::uint8_t> data,
                          const std::vector<framebuild::NalUnit>& nals,
                          std::vector<std::uint8_t>& last);
// Adds the SPSs and PPSs of a frame that is not read otherwise to `sets`;
// those that cannot be read are passed over.
void AddParameterSets(framebuild::Codec codec, std::span<const std::uint8_t> data,
                      const std::vector<framebuild::NalUnit>& nals, KnownParameterSets& sets);

// The field order of a picture as a video prober names it: "progressive";
// "tt" / "bb" for top / bottom field coded and shown first; "tb" / "bt"
// for a field coded first and shown second; empty when the stream does not
// say. H.264: progressive without field coding (frame_mbs_only_flag);
// a field picture is its parity; a frame, its pic_struct when the picture
// timing SEI holds one, else which field's order count is lower (equal:
// progressive). H.265: the pic_struct of the picture timing SEI; without
// one, progressive where the profile says the source is progressive and
// pictures are not fields.
struct PictureFields {
    const StreamDetails* sps = nullptr;
    bool fieldPicture = false;
    bool bottomField = false;
    std::int64_t bottomMinusTop = 0;
    std::optional<unsigned> picStruct;
};
std::string FieldOrderOf(framebuild::Codec codec, const PictureFields& picture);

// "9,7,8,6,5"; "-" for none.
std::string NalTypeList(const std::vector<int>& types);
// The same appended to `out`.
void AppendNalTypeList(const std::vector<int>& types, std::string& out);

// The details of the first SPS in the data; nullopt when it holds none.
// Throws SpsError when the first one cannot be read.
std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data);
std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data,
                                      const std::vector<framebuild::NalUnit>& nals);

// The stream's details, from the first sequence parameter set met.
struct VideoDetails {
    // Its field order is that of the frame that held it.
    std::optional<StreamDetails> details;
    std::size_t frame = 0;   // the frame that held it
    std::string error;       // why the first one could not be read
    std::size_t unread = 0;  // encrypted frames not read before one was found

    bool Found() const { return details.has_value() || !error.empty(); }
    // The picture rate of its VUI timing; nullopt without one.
    std::optional<Ratio> FrameRate() const;
    // Looks for the SPS in the data of frame `index`, until one was found.
    void Look(framebuild::Codec codec, std::size_t index, std::span<const std::uint8_t> data);
    // The same, of the NAL units of `data` already found.
    void Look(framebuild::Codec codec, std::size_t index, std::span<const std::uint8_t> data,
              const std::vector<framebuild::NalUnit>& nals);
};

}  // namespace fstool
