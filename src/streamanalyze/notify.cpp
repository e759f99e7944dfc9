/*
 * Spends one notification of the query's budget, fills a tInfo from the frame header and passes it
 * to the callback with the item's bytes.
 */
#include "notify.h"

#include "hostlog.h"

namespace streamanalyze {

bool NotifyItem(std::int32_t iType, const tParam* _ptPara, const std::uint8_t* pvData,
                std::int32_t iDataLen) {
    if (_ptPara == nullptr) {
        FS_REPORT("_ptPara == NULL");
        return false;
    }
    if (_ptPara->pfnNotify == nullptr || _ptPara->iNotifyLeft <= 0) return false;
    // Counted down before the callback runs: with 1 left, the call is still made and false is
    // returned.
    --_ptPara->iNotifyLeft;

    tInfo info{};
    info.iSize = static_cast<std::int32_t>(sizeof(tInfo));
    if (_ptPara->pFrameHead != nullptr) {
        info.uiFrameId = _ptPara->pFrameHead->uiFrameId;
        info.uiFrameType = _ptPara->pFrameHead->ucFrameType;
        info.uiAbsTime = _ptPara->pFrameHead->uiAbsTime;
    }
    // info is a local, so its address is good only during the callback.
    _ptPara->pfnNotify(_ptPara->iId, iType, pvData, iDataLen, &info, _ptPara->pUser);
    return _ptPara->iNotifyLeft > 0;
}

}  // namespace streamanalyze
