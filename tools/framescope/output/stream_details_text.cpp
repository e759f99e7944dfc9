#include "output/stream_details_text.h"

#include "video/codec_detect.h"

namespace fstool {

std::string DetailsText(const StreamDetails& d) {
    std::string text = std::string(CodecName(d.codec)) + " " + d.profile;
    if (!d.tier.empty()) text += ", " + d.tier + " tier";
    text += ", level " + d.level + ", " + std::to_string(d.width) + "x" + std::to_string(d.height);
    if (d.width != d.codedWidth || d.height != d.codedHeight) {
        text +=
            " (coded " + std::to_string(d.codedWidth) + "x" + std::to_string(d.codedHeight) + ")";
    }
    if (d.interlaced) text += " interlaced";
    text += ", " + std::to_string(d.bitDepthLuma) + " bit";
    if (d.bitDepthChroma != d.bitDepthLuma) {
        text += " (chroma " + std::to_string(d.bitDepthChroma) + " bit)";
    }
    return text + ", " + d.chromaFormat;
}

}  // namespace fstool
