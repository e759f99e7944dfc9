#include "video/frame_nals.h"

#include <memory>

#include "annexb.h"
#include "output/append_number.h"
#include "video/colour_names.h"
#include "video/sei_reader.h"
#include "video/slice_header_reader.h"

namespace fstool {

namespace {

using framebuild::Codec;

std::span<const std::uint8_t> NalBytes(std::span<const std::uint8_t> data,
                                       const framebuild::NalUnit& nal) {
    return framebuild::BytesOf(data, nal).subspan(nal.startCodeSize);
}

// What the slices say of the picture: its type, and the first slice's
// fields.
struct SliceSummary {
    bool any = false;
    bool unknown = false;  // a slice whose type is not known
    bool predicted = false;
    bool bidirectional = false;
    std::optional<SliceFacts> first;

    void Add(const SliceFacts& slice) {
        if (!first) first = slice;
        any = true;
        if (!slice.type) {
            unknown = true;
        } else if (*slice.type == SliceType::B) {
            bidirectional = true;
        } else if (*slice.type == SliceType::P) {
            predicted = true;
        }
    }
    char PictureType() const {
        if (!any || unknown) return 0;
        return bidirectional ? 'B' : predicted ? 'P' : 'I';
    }
};

// pic_struct (Table D-1 of H.264, D.2 of H.265) as a field order: frames,
// field pairs and field triplets shown top or bottom first; H.265 9 to 12
// pair a field with the one shown before (9, 10) or after it (11, 12).
std::string PicStructOrder(Codec codec, unsigned picStruct) {
    switch (picStruct) {
        case 0:
        case 7:
        case 8:
            return "progressive";
        case 1:
        case 3:
        case 5:
            return "tt";
        case 2:
        case 4:
        case 6:
            return "bb";
        default:
            break;
    }
    if (codec == Codec::H265) {
        if (picStruct == 9) return "tb";
        if (picStruct == 10) return "bt";
        if (picStruct == 11) return "tt";
        if (picStruct == 12) return "bb";
    }
    return "";
}

}  // namespace

std::string FieldOrderOf(Codec codec, const PictureFields& picture) {
    const StreamDetails* sps = picture.sps;
    if (sps == nullptr) return "";
    if (codec == Codec::H264) {
        if (sps->frameMbsOnly) return "progressive";
        if (picture.fieldPicture) return picture.bottomField ? "bb" : "tt";
        if (picture.picStruct) return PicStructOrder(codec, *picture.picStruct);
        if (picture.bottomMinusTop == 0) return "progressive";
        return picture.bottomMinusTop > 0 ? "tt" : "bb";
    }
    if (picture.picStruct) return PicStructOrder(codec, *picture.picStruct);
    if (sps->progressiveSource && !sps->interlacedSource && !sps->vui.fieldSeq) {
        return "progressive";
    }
    return "";
}

namespace {

// Adds an SPS or PPS to `sets`; false for any other NAL unit. Throws
// BitstreamError for one that cannot be read.
bool AddParameterSet(Codec codec, int type, std::span<const std::uint8_t> nal,
                     KnownParameterSets& sets) {
    if (type == SpsNalType(codec)) {
        sets.Add(ReadSps(codec, nal));
    } else if (type == PpsNalType(codec)) {
        sets.Add(ReadPps(codec, nal));
    } else {
        return false;
    }
    return true;
}

}  // namespace

void AddParameterSets(Codec codec, std::span<const std::uint8_t> data,
                      const std::vector<framebuild::NalUnit>& nals, KnownParameterSets& sets) {
    for (const framebuild::NalUnit& nal : nals) {
        try {
            AddParameterSet(codec, framebuild::NalUnitType(codec, data, nal), NalBytes(data, nal),
                            sets);
        } catch (const BitstreamError&) {
            // What a damaged set would have told is not known.
        }
    }
}

FrameNals NalsOf(Codec codec, std::span<const std::uint8_t> data, KnownParameterSets* sets) {
    return NalsOf(codec, data, framebuild::SplitNalUnits(data), sets);
}

bool RepeatsParameterSets(Codec codec, std::span<const std::uint8_t> data,
                          const std::vector<framebuild::NalUnit>& nals,
                          std::vector<std::uint8_t>& last) {
    // Compared as they come, made again from the first that differs.
    std::size_t at = 0;
    bool same = true;
    for (const framebuild::NalUnit& nal : nals) {
        const int type = framebuild::NalUnitType(codec, data, nal);
        if (type != SpsNalType(codec) && type != PpsNalType(codec)) continue;
        // With its start code: the units stay apart in the bytes.
        const std::span<const std::uint8_t> bytes = framebuild::BytesOf(data, nal);
        if (same && last.size() - at >= bytes.size() &&
            std::equal(bytes.begin(), bytes.end(),
                       last.begin() + static_cast<std::ptrdiff_t>(at))) {
            at += bytes.size();
            continue;
        }
        if (same) last.resize(at);
        same = false;
        last.insert(last.end(), bytes.begin(), bytes.end());
    }
    if (same && at == last.size()) return true;
    last.resize(same ? at : last.size());
    return false;
}

bool HoldsParameterSets(Codec codec, std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals) {
    for (const framebuild::NalUnit& nal : nals) {
        const int type = framebuild::NalUnitType(codec, data, nal);
        if (type == SpsNalType(codec) || type == PpsNalType(codec)) return true;
    }
    return false;
}

namespace {

// `writable`: where the frame's own sets go; null: to a copy of `before`,
// made only for a frame that holds sets (most frames have none), unless
// `ownSetsKnown`. Every slice of the frame is read with the same sets as
// the frame's sets change.
FrameNals ReadNals(Codec codec, std::span<const std::uint8_t> data,
                   const std::vector<framebuild::NalUnit>& nals, const KnownParameterSets& before,
                   KnownParameterSets* writable, bool ownSetsKnown = false) {
    // On the heap: a 15 KB object on the stack was cleared for every frame.
    std::unique_ptr<KnownParameterSets> own;
    if (writable == nullptr && !ownSetsKnown && HoldsParameterSets(codec, data, nals)) {
        own = std::make_unique<KnownParameterSets>(before);
        writable = own.get();
    }
    const KnownParameterSets& known = writable != nullptr ? *writable : before;
    FrameNals result;
    result.types.reserve(nals.size());
    bool randomAccess = false;
    SliceSummary slices;
    // Parameter sets and slices first: the SEI messages are read with the
    // SPS the picture's slices activate.
    for (const framebuild::NalUnit& nal : nals) {
        const int type = framebuild::NalUnitType(codec, data, nal);
        if (type < 0) continue;
        result.types.push_back(type);
        if (framebuild::IsRandomAccess(codec, type)) randomAccess = true;
        try {
            if (type == SpsNalType(codec) || type == PpsNalType(codec)) {
                // `writable` is set unless they are known.
                if (writable != nullptr)
                    AddParameterSet(codec, type, NalBytes(data, nal), *writable);
            } else if (framebuild::IsSlice(codec, type)) {
                slices.Add(ReadSliceHeader(codec, type, NalBytes(data, nal), known));
                if (codec == Codec::H265 && !result.temporalId) {
                    const auto bytes = NalBytes(data, nal);
                    if (bytes.size() >= 2 && (bytes[1] & 7u) != 0)
                        result.temporalId = (bytes[1] & 7u) - 1;
                }
            }
        } catch (const BitstreamError&) {
            // A damaged set or slice header: what it would have told is not known.
            if (framebuild::IsSlice(codec, type)) slices.Add(SliceFacts{});
        }
    }
    const StreamDetails* sps = slices.first ? slices.first->sps : nullptr;
    SeiFacts sei;
    for (const framebuild::NalUnit& nal : nals) {
        if (framebuild::NalUnitType(codec, data, nal) != SeiNalType(codec)) continue;
        try {
            ReadSei(codec, NalBytes(data, nal), sps, sei);
        } catch (const BitstreamError&) {
            // A message cut short tells nothing; those before it stand.
        }
    }
    result.pictureType = slices.PictureType();
    result.keyFrame = randomAccess || (result.pictureType == 'I' && sei.recoveryCount == 0);
    if (slices.first) {
        PictureFields picture;
        picture.sps = sps;
        picture.fieldPicture = slices.first->fieldPicture;
        picture.bottomField = slices.first->bottomField;
        picture.bottomMinusTop = slices.first->bottomMinusTop;
        picture.picStruct = sei.picStruct;
        result.fieldOrder = FieldOrderOf(codec, picture);
    }
    return result;
}

}  // namespace

FrameNals NalsOf(Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals, KnownParameterSets* sets) {
    if (sets == nullptr) {
        // Its tables are some 16 KB: made once, and copied only for a frame
        // that holds sets of its own.
        static const KnownParameterSets none;
        return ReadNals(codec, data, nals, none, nullptr);
    }
    return ReadNals(codec, data, nals, *sets, sets);
}

FrameNals NalsOf(Codec codec, std::span<const std::uint8_t> data,
                 const std::vector<framebuild::NalUnit>& nals, const KnownParameterSets& before,
                 bool ownSetsKnown) {
    return ReadNals(codec, data, nals, before, nullptr, ownSetsKnown);
}

std::string NalTypeList(const std::vector<int>& types) {
    std::string text;
    AppendNalTypeList(types, text);
    return text;
}

void AppendNalTypeList(const std::vector<int>& types, std::string& out) {
    if (types.empty()) {
        out += '-';
        return;
    }
    bool first = true;
    for (const int type : types) {
        if (!first) out += ',';
        first = false;
        AppendNumber(out, type);
    }
}

std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data) {
    return FirstSps(codec, data, framebuild::SplitNalUnits(data));
}

std::optional<StreamDetails> FirstSps(framebuild::Codec codec, std::span<const std::uint8_t> data,
                                      const std::vector<framebuild::NalUnit>& nals) {
    for (const framebuild::NalUnit& nal : nals) {
        if (framebuild::NalUnitType(codec, data, nal) != SpsNalType(codec)) continue;
        return ReadSps(codec, framebuild::BytesOf(data, nal).subspan(nal.startCodeSize));
    }
    return std::nullopt;
}

std::optional<Ratio> VideoDetails::FrameRate() const {
    if (!details) return std::nullopt;
    return fstool::VuiFrameRate(details->codec == Codec::H264, details->vui);
}

void VideoDetails::Look(framebuild::Codec codec, std::size_t index,
                        std::span<const std::uint8_t> data) {
    if (!Found()) Look(codec, index, data, framebuild::SplitNalUnits(data));
}

void VideoDetails::Look(framebuild::Codec codec, std::size_t index,
                        std::span<const std::uint8_t> data,
                        const std::vector<framebuild::NalUnit>& nals) {
    if (Found()) return;
    try {
        details = FirstSps(codec, data, nals);
        if (details) {
            frame = index;
            details->fieldOrder = NalsOf(codec, data, nals).fieldOrder;
        }
    } catch (const SpsError& failure) {
        frame = index;
        error = failure.what();
    }
}

}  // namespace fstool
