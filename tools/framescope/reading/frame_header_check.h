// The 32-byte frame header as the tool reads it (framebuild's decoder), and
// why a header is not valid, in words a user can act on.
#pragma once

#include <string>

#include "framebuild.h"

namespace fstool {

using FrameHeader = framebuild::FrameHeaderFields;

// The rule of framescope.h, without words: for searches over many bytes.
bool IsValidFrameHeader(const FrameHeader& header);

// Empty when the header is valid (the rule of framescope.h), else what is
// wrong with it.
std::string FrameHeaderProblem(const FrameHeader& header);

}  // namespace fstool
