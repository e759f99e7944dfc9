// Byte offsets of the result records, for the single-type records (each at
// offset 0 of the caller's buffer) and for the composite record of an
// all-types query. Records are written byte by byte, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "framescope.h"

namespace streamanalyze::layout {

// Members of tUserDataAll. The time record lies at offset 0 in both layouts.
inline constexpr std::size_t kAllTime = 0;
inline constexpr std::size_t kAllItem0001 = 16;
inline constexpr std::size_t kAllItemFEDA = 88;
inline constexpr std::size_t kAllItemFED9 = 640;
inline constexpr std::size_t kAllLpr = 968;

static_assert(offsetof(tUserDataAll, stTime) == kAllTime);
static_assert(offsetof(tUserDataAll, stItem0001) == kAllItem0001);
static_assert(offsetof(tUserDataAll, ucItemFEDA) == kAllItemFEDA);
static_assert(offsetof(tUserDataAll, ucItemFED9) == kAllItemFED9);
static_assert(offsetof(tUserDataAll, stLpr) == kAllLpr);

// tTime.
inline constexpr std::size_t kTimeYear = 0;
inline constexpr std::size_t kTimeMonth = 2;
inline constexpr std::size_t kTimeDay = 4;
inline constexpr std::size_t kTimeHour = 6;
inline constexpr std::size_t kTimeMinute = 8;
inline constexpr std::size_t kTimeSecond = 10;
inline constexpr std::size_t kTimeCount = 12;
static_assert(offsetof(tTime, uiTime) == kTimeCount && sizeof(tTime) == 16);

// tItem0001.
inline constexpr std::size_t kItem0001Size = 0;
inline constexpr std::size_t kItem0001Data = 4;
inline constexpr std::size_t kItem0001Len = 68;
inline constexpr std::int32_t kItem0001RecordSize = 72;
static_assert(offsetof(tItem0001, ucData) == kItem0001Data);
static_assert(offsetof(tItem0001, iLen) == kItem0001Len);
static_assert(sizeof(tItem0001) == kItem0001RecordSize);

// tLpr.
inline constexpr std::size_t kLprNumOutputs = 0;
inline constexpr std::size_t kLprSize = 4;
inline constexpr std::size_t kLprSlots = 8;
static_assert(offsetof(tLpr, iSize) == kLprSize && offsetof(tLpr, ucOutput) == kLprSlots);

// Writes all 16 bytes of a time record.
inline void StoreTime(std::uint8_t* record, const tTime& time) {
    byteorder::StoreLe16(record + kTimeYear, time.usYear);
    byteorder::StoreLe16(record + kTimeMonth, time.usMonth);
    byteorder::StoreLe16(record + kTimeDay, time.usDay);
    byteorder::StoreLe16(record + kTimeHour, time.usHour);
    byteorder::StoreLe16(record + kTimeMinute, time.usMinute);
    byteorder::StoreLe16(record + kTimeSecond, time.usSecond);
    byteorder::StoreLe32(record + kTimeCount, time.uiTime);
}

}  // namespace streamanalyze::layout
