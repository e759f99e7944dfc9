/*
 * Splits a count of seconds into date and time of day with integer division alone, then stores the
 * fields next to the original count.
 */
#include "civil_time.h"

namespace fuzzsupport {

tTime CivilTime(std::uint32_t seconds) {
    const std::int64_t days = seconds / 86400;
    const std::int64_t inDay = seconds % 86400;
    // Days since 1970-01-01 to a date, with March as the first month of a
    // year so that the leap day comes last.
    const std::int64_t shifted = days + 719468;
    // An era is 400 years, after which the calendar repeats. The input is unsigned, so plain
    // division rounds down correctly.
    const std::int64_t era = shifted / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February end the March-based year, so they take the next year's number: day 0
    // has month index 10, giving month 1 of 1969 + 1.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    tTime time{};
    time.usYear = static_cast<std::uint16_t>(year);
    time.usMonth = static_cast<std::uint16_t>(month);
    time.usDay = static_cast<std::uint16_t>(day);
    time.usHour = static_cast<std::uint16_t>(inDay / 3600);
    time.usMinute = static_cast<std::uint16_t>(inDay % 3600 / 60);
    time.usSecond = static_cast<std::uint16_t>(inDay % 60);
    time.uiTime = seconds;
    return time;
}

}  // namespace fuzzsupport
