/*
 * Matches an item's tag against the decoders in a single switch and hands the chosen decoder the
 * caller's arguments unchanged. Three recognised tags have no case there, so DispatchItemAll tests
 * for them before it tries the switch. Nothing a decoder meets comes back: true means that one was
 * called, not that it stored or notified something.
 */
#include "item_dispatch.h"

#include "item_decoders.h"

namespace streamanalyze {

bool IsTagWithoutDecoder(std::uint16_t usTag) {
    return usTag == kTagFED1 || usTag == kTagFED2 || usTag == kTagFED4;
}

bool DecodeItemOfTag(std::uint16_t usTag, bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf,
                     std::int32_t _iInLen, const tParam* _ptPara) {
    switch (usTag) {
        case kTag0001:
            DecodeItem0001(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara);
            return true;
        case kTagTime:
            DecodeItemTime(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara);
            return true;
        case kTagLpr:
            DecodeItemLpr(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara);
            return true;
        case kTagFED9:
            DecodeItemFED9(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara);
            return true;
        case kTagFEDA:
            DecodeItemFEDA(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara);
            return true;
        default:
            return false;
    }
}

std::int32_t DispatchItemAll(std::uint16_t usTag, const std::uint8_t* _pvInBuf, void* _pvOutBuf,
                             std::int32_t _iInLen, const tParam* _ptPara) {
    // Without this test first, 0xFED1 would reach the switch's default and come out as -1 instead
    // of 0.
    if (IsTagWithoutDecoder(usTag)) return 0;
    if (DecodeItemOfTag(usTag, true, _pvInBuf, _pvOutBuf, _iInLen, _ptPara)) return 0;
    return -1;
}

}  // namespace streamanalyze
