/*
 * Builds a one-line description of a video stream by appending comma-separated parts in a fixed
 * order. Codec, profile, level, size, luma depth, chroma format and field order are in the line
 * for each stream; the other parts are added only when known or when they differ from the value
 * already given. The helpers turn one fact each into words, and an empty string or nullopt from
 * them means that the part is left out.
 */
#include "output/stream_details_text.h"

#include <cstdio>

#include "video/codec_detect.h"
#include "video/colour_names.h"

namespace fstool {

namespace {

// "25", "29.97", "59.94": two decimals at most, trailing zeros dropped.
std::string RateText(Ratio rate) {
    char text[32];
    // 30000/1001 gives "29.97"; 25/1 gives "25.00", which the next steps cut to "25".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate.num) / rate.den);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // The point ends the loop above, so "30.00" becomes "30" and not "3".
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string FieldsText(const StreamDetails& d) {
    if (d.fieldOrder.empty()) return "field order not said";
    if (d.fieldOrder == "progressive") return "progressive";
    return "interlaced " + d.fieldOrder;
}

// "colour bt709/bt709/bt709": primaries, transfer and matrix; "-" for one
// not said. Empty when none is.
std::string ColourText(const VuiFacts& vui) {
    const std::optional<std::string> parts[] = {PrimariesName(vui.colourPrimaries),
                                                TransferName(vui.transfer), MatrixName(vui.matrix)};
    if (!parts[0] && !parts[1] && !parts[2]) return "";
    return "colour " + parts[0].value_or("-") + "/" + parts[1].value_or("-") + "/" +
           parts[2].value_or("-");
}

}  // namespace

std::string DetailsText(const StreamDetails& d) {
    std::string text = std::string(CodecName(d.codec)) + " " + d.profile;
    if (!d.tier.empty()) text += ", " + d.tier + " tier";
    text += ", level " + d.level + ", " + std::to_string(d.width) + "x" + std::to_string(d.height);
    // The coded size is named only when it differs, as in 1920x1080 coded as 1920x1088.
    if (d.width != d.codedWidth || d.height != d.codedHeight) {
        text +=
            " (coded " + std::to_string(d.codedWidth) + "x" + std::to_string(d.codedHeight) + ")";
    }
    text += ", " + std::to_string(d.bitDepthLuma) + " bit";
    if (d.bitDepthChroma != d.bitDepthLuma) {
        text += " (chroma " + std::to_string(d.bitDepthChroma) + " bit)";
    }
    text += ", " + d.chromaFormat + ", " + FieldsText(d);
    // The exact ratio follows the rounded figure, which alone cannot tell 30000/1001 from
    // 2997/100.
    if (const auto rate = VuiFrameRate(d.codec == framebuild::Codec::H264, d.vui)) {
        text += ", " + RateText(*rate) + " fps (" + RatioText(*rate, '/') + ")";
    }
    if (d.vui.sampleAspectRatio) {
        text += ", SAR " + RatioText(*d.vui.sampleAspectRatio, ':') + " DAR " +
                RatioText(DisplayAspect(d.width, d.height, *d.vui.sampleAspectRatio), ':');
    }
    if (const auto range = RangeName(d.vui.fullRange)) text += ", range " + *range;
    const std::string colour = ColourText(d.vui);
    if (!colour.empty()) text += ", " + colour;
    return text;
}

}  // namespace fstool
