// The caller's notification callback, reached through one routine.
#pragma once

#include <cstdint>

#include "user_data_parser.h"

namespace streamanalyze {

// Builds a fresh tInfo from _ptPara->pFrameHead (zeros after iSize when it is
// null) and calls _ptPara->pfnNotify(iId, iType, pvData, iDataLen, &tInfo,
// pUser), when one is registered. A null _ptPara is reported and nothing is
// called.
void NotifyItem(std::int32_t iType, const tParam* _ptPara, const std::uint8_t* pvData,
                std::int32_t iDataLen);

}  // namespace streamanalyze
