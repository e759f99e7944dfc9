// Stream details in words: "h264 High 10, level 3.1, 1920x1080, 10 bit, 4:2:0".
#pragma once

#include <string>

#include "video/sps_reader.h"

namespace fstool {

std::string DetailsText(const StreamDetails& details);

}  // namespace fstool
