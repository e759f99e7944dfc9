// Fuzz target of the tool's readers of elementary streams: the SPS reader
// (picture size, profile, level, bit depth, chroma format, VUI), the codec
// detection of pack and info, and what info tells of each access unit (NAL
// types, key frame, picture type, field order) from its parameter sets,
// slice headers and SEI messages.
//
// Input: one selector byte, then the body.
//   bit 0   the codec: 0 H.264, 1 H.265
//   bit 1   0: the body is an SPS after its NAL header (the header is put in
//           front, so every input reaches the fields); 1: the body is an
//           Annex B stream
// An SPS is either refused with an SpsError or read into details that hold
// together; nothing else may be thrown. A detected codec must point at a
// start code followed by a parameter set of that codec.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "annexb.h"
#include "fuzz_check.h"
#include "video/codec_detect.h"
#include "video/colour_names.h"
#include "video/frame_nals.h"
#include "video/sps_reader.h"

namespace {

using framebuild::Codec;

void CheckDetails(Codec codec, const fstool::StreamDetails& d) {
    FUZZ_CHECK(d.codec == codec);
    FUZZ_CHECK(d.width > 0 && d.height > 0);
    FUZZ_CHECK(d.width <= d.codedWidth && d.height <= d.codedHeight);
    FUZZ_CHECK(d.codedWidth <= 0x10000u * 16u && d.codedHeight <= 0x10000u * 32u);
    const unsigned maxDepth = codec == Codec::H264 ? 14 : 16;
    FUZZ_CHECK(d.bitDepthLuma >= 8 && d.bitDepthLuma <= maxDepth);
    FUZZ_CHECK(d.bitDepthChroma >= 8 && d.bitDepthChroma <= maxDepth);
    FUZZ_CHECK(d.chromaFormatIdc <= 3);
    static const char* const kFormats[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    FUZZ_CHECK(d.chromaFormat == kFormats[d.chromaFormatIdc]);
    FUZZ_CHECK(!d.profile.empty() && !d.level.empty());
    FUZZ_CHECK(d.tier.empty() == (codec == Codec::H264));
    FUZZ_CHECK(d.frameMbsOnly || codec == Codec::H264);
    if (const auto rate = fstool::VuiFrameRate(codec == Codec::H264, d.vui)) {
        FUZZ_CHECK(rate->num > 0 && rate->den > 0);
    }
    if (const auto& sar = d.vui.sampleAspectRatio) {
        FUZZ_CHECK(sar->num > 0 && sar->den > 0);
        const fstool::Ratio dar = fstool::DisplayAspect(d.width, d.height, *sar);
        FUZZ_CHECK(dar.num > 0 && dar.den > 0);
    }
}

void ReadOneSps(Codec codec, std::span<const std::uint8_t> nal) {
    try {
        CheckDetails(codec, fstool::ReadSps(codec, nal));
    } catch (const fstool::SpsError& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
    }
}

void CheckPicture(Codec codec, const fstool::FrameNals& nals) {
    FUZZ_CHECK(nals.pictureType == 0 || nals.pictureType == 'I' || nals.pictureType == 'P' ||
               nals.pictureType == 'B');
    static const char* const kOrders[] = {"", "progressive", "tt", "bb", "tb", "bt"};
    bool known = false;
    for (const char* order : kOrders) known = known || nals.fieldOrder == order;
    FUZZ_CHECK(known);
    FUZZ_CHECK(!nals.temporalId || (codec == Codec::H265 && *nals.temporalId <= 6));
}

bool IsParameterSetOf(Codec codec, std::span<const std::uint8_t> header) {
    if (header.size() < 2 || (header[0] & 0x80) != 0) return false;
    if (codec == Codec::H264) return (header[0] & 0x1F) == 7;
    const int type = (header[0] >> 1) & 0x3F;
    return type >= 32 && type <= 34 && (header[0] & 1) == 0 && header[1] == 1;
}

void ReadStream(Codec codec, std::span<const std::uint8_t> stream) {
    if (const auto found = fstool::DetectCodec(stream)) {
        FUZZ_CHECK(found->offset + 4 < stream.size());
        const std::size_t skip = stream[found->offset + 2] == 1 ? 3 : 4;
        FUZZ_CHECK(stream[found->offset] == 0 && stream[found->offset + 1] == 0 &&
                   stream[found->offset + skip - 1] == 1);
        FUZZ_CHECK(IsParameterSetOf(found->codec, stream.subspan(found->offset + skip)));
    }
    const fstool::FrameNals nals = fstool::NalsOf(codec, stream);
    bool key = false;
    for (const int type : nals.types) {
        FUZZ_CHECK(type >= 0 && type < (codec == Codec::H264 ? 32 : 64));
        key = key || (codec == Codec::H264 ? type == 5 : type >= 16 && type <= 23);
    }
    // Beside IDR/IRAP pictures, only an I picture (with a recovery point)
    // is a key frame.
    FUZZ_CHECK(!key || nals.keyFrame);
    FUZZ_CHECK(nals.keyFrame == key || nals.pictureType == 'I');
    CheckPicture(codec, nals);
    FUZZ_CHECK(nals.types.size() <= framebuild::SplitNalUnits(stream).size());
    fstool::VideoDetails video;
    video.Look(codec, 0, stream);
    if (video.details) CheckDetails(codec, *video.details);
    // Access unit by access unit, with the parameter sets of those before.
    fstool::KnownParameterSets sets;
    for (const framebuild::AccessUnit& unit : framebuild::SplitAccessUnits(codec, stream)) {
        CheckPicture(codec, fstool::NalsOf(codec, framebuild::BytesOf(stream, unit), &sets));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Codec codec = (data[0] & 1) != 0 ? Codec::H265 : Codec::H264;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    if ((data[0] & 2) != 0) {
        ReadStream(codec, body);
        return 0;
    }
    std::vector<std::uint8_t> nal;
    if (codec == Codec::H264) {
        nal = {0x67};
    } else {
        nal = {0x42, 0x01};
    }
    nal.insert(nal.end(), body.begin(), body.end());
    ReadOneSps(codec, nal);
    return 0;
}
