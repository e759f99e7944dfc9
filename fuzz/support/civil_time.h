// The UTC calendar time of a seconds count, computed here by the
// days-to-civil-date method, apart from the library's own conversion.
#pragma once

#include <cstdint>

#include "framescope.h"

namespace fuzzsupport {

tTime CivilTime(std::uint32_t seconds);

}  // namespace fuzzsupport
