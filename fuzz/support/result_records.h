// The result record a user-data query writes, by query type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffers.h"

namespace fuzzsupport {

// The whole layout of the query type's record; 0 for the types that store
// nothing (1 to 3, and those outside the range), where any write is a fault.
std::size_t ResultRecordSize(std::int32_t queryType);

// Sets the outputs record's iSize, as a caller does before a query of the
// outputs or of all types, and takes the record's snapshot again.
void SetLprSize(GuardedRecord& record, std::int32_t queryType, std::int32_t lprSize);

}  // namespace fuzzsupport
