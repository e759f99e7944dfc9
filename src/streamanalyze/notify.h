// The caller's notification callback, reached through one routine.
#pragma once

#include <cstdint>

#include "user_data_parser.h"

namespace streamanalyze {

// Builds a fresh tInfo from _ptPara->pFrameHead (zeros after iSize when it is
// null) and calls _ptPara->pfnNotify(iId, iType, pvData, iDataLen, &tInfo,
// pUser), when one is registered and the query's budget
// (_ptPara->iNotifyLeft) is not spent. A null _ptPara is reported and nothing
// is called. Returns false once no further notification of the query can be
// made (no callback, a spent budget or a null _ptPara), so that a caller
// looping over outputs can stop.
bool NotifyItem(std::int32_t iType, const tParam* _ptPara, const std::uint8_t* pvData,
                std::int32_t iDataLen);

}  // namespace streamanalyze
