// UTC calendar time of an unsigned 32-bit seconds count.
#pragma once

#include <cstdint>

#include "framescope.h"

namespace streamanalyze {

// Fills every field of _tTime from _uiSeconds, seconds since 1970-01-01
// 00:00:00 UTC (proleptic Gregorian calendar, no leap seconds). The count is
// unsigned: every value converts, up to 2106-02-07 06:28:15.
void TimeFromSeconds(tTime& _tTime, std::uint32_t _uiSeconds);

}  // namespace streamanalyze
