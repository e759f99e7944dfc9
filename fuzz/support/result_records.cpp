/*
 * Maps a query type to its record's size and fills in the one field a caller sets beforehand. Both
 * functions must agree on which types hold an outputs record.
 */
#include "result_records.h"

#include "frame_fields.h"
#include "framescope.h"

namespace fuzzsupport {

std::size_t ResultRecordSize(std::int32_t queryType) {
    switch (queryType) {
        case GET_USERDATA_INFO_TIME:
        case GET_USERDATA_INFO_MAX:
            return sizeof(tTime);
        case GET_USERDATA_INFO_0001:
            return sizeof(tItem0001);
        case GET_USERDATA_INFO_FEDA:
            return SA_ITEM_FEDA_MAX;
        case GET_USERDATA_INFO_FED9:
            return SA_ITEM_FED9_MAX;
        case GET_USERDATA_INFO_LPR:
            return sizeof(tLpr);
        case GET_USERDATA_INFO_ALL:
            return sizeof(tUserDataAll);
        default:
            return 0;
    }
}

void SetLprSize(GuardedRecord& record, std::int32_t queryType, std::int32_t lprSize) {
    std::size_t at = 0;
    if (queryType == GET_USERDATA_INFO_LPR) {
        at = offsetof(tLpr, iSize);
    } else if (queryType == GET_USERDATA_INFO_ALL) {
        // The field is nested here, so the two offsets add up.
        at = offsetof(tUserDataAll, stLpr) + offsetof(tLpr, iSize);
    } else {
        return;
    }
    PutLe32(record.data() + at, static_cast<std::uint32_t>(lprSize));
    // Without a new snapshot, a later Unchanged would count this write as a change to the record.
    record.Snapshot();
}

}  // namespace fuzzsupport
