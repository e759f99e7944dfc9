/*
 * Splits the count into whole days, which give the date, and the seconds left over in the day,
 * which give the clock time.
 */
#include "time_from_seconds.h"

#include <chrono>

namespace streamanalyze {

void TimeFromSeconds(tTime& _tTime, std::uint32_t _uiSeconds) {
    using namespace std::chrono;
    // Widened to 64 bits so counts from 2^31 on fall after 2038, not before 1970.
    const sys_seconds ltime{seconds{static_cast<std::int64_t>(_uiSeconds)}};
    // For 1000000, 11 whole days lead to 1970-01-12 and the remaining 49600 seconds to 13:46:40.
    const sys_days day = floor<days>(ltime);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{ltime - day};
    // The largest year is 2106, so the 16-bit fields lose nothing.
    _tTime.usYear = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    _tTime.usMonth = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
    _tTime.usDay = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
    _tTime.usHour = static_cast<std::uint16_t>(clock.hours().count());
    _tTime.usMinute = static_cast<std::uint16_t>(clock.minutes().count());
    _tTime.usSecond = static_cast<std::uint16_t>(clock.seconds().count());
    _tTime.uiTime = _uiSeconds;
}

}  // namespace streamanalyze
