// The built-in sample's access units: the committed H.264 encoder fixture
// without user data, compiled into the tool (the build generates the
// definition from fixtures/h264_raw.264).
#pragma once

#include <cstddef>

namespace fstool {

extern const unsigned char kSampleAnnexB[];
extern const std::size_t kSampleAnnexBSize;

}  // namespace fstool
