#include "item_decoders.h"

#include <algorithm>
#include <cstddef>

#include "byte_order.h"
#include "hostlog.h"
#include "notify.h"
#include "result_layout.h"
#include "time_from_seconds.h"

namespace streamanalyze {

namespace {

constexpr std::uint32_t kTimeItemLimit = 4;
constexpr std::uint32_t kCountSize = 4;

// A length above the limit becomes the limit; compared unsigned, so a
// negative length is cut as well.
std::int32_t ClampLength(std::int32_t length, std::uint32_t limit) {
    const std::uint32_t asUnsigned = static_cast<std::uint32_t>(length);
    return static_cast<std::int32_t>(asUnsigned > limit ? limit : asUnsigned);
}

std::uint8_t* RecordAt(void* outBuf, bool all, std::size_t allOffset) {
    return static_cast<std::uint8_t*>(outBuf) + (all ? allOffset : 0);
}

// The two opaque items: their bytes alone, cut to the limit.
void DecodeOpaqueItem(bool all, const std::uint8_t* inBuf, void* outBuf, std::int32_t inLen,
                      const tParam* para, std::uint32_t limit, std::size_t allOffset,
                      std::int32_t notifyType) {
    std::int32_t notifyLen = inLen;
    if (outBuf != nullptr) {
        notifyLen = ClampLength(inLen, limit);
        std::copy_n(inBuf, notifyLen, RecordAt(outBuf, all, allOffset));
    }
    NotifyItem(notifyType, para, inBuf, notifyLen);
}

}  // namespace

void DecodeItemTime(bool /*_bAll: the time lies at offset 0 in both layouts*/,
                    const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara) {
    if (_pvInBuf == nullptr) {
        FS_REPORT("_pvInBuf == NULL");
        return;
    }
    std::int32_t notifyLen = _iInLen;
    if (_pvOutBuf != nullptr) {
        notifyLen = ClampLength(_iInLen, kTimeItemLimit);
        // A shorter item fills the low-order bytes of the count.
        std::uint32_t seconds = 0;
        for (std::int32_t i = 0; i < notifyLen; ++i) {
            seconds |= static_cast<std::uint32_t>(_pvInBuf[i]) << (8 * i);
        }
        tTime time{};
        TimeFromSeconds(time, seconds);
        layout::StoreTime(static_cast<std::uint8_t*>(_pvOutBuf) + layout::kAllTime, time);
    }
    NotifyItem(GET_USERDATA_INFO_TIME, _ptPara, _pvInBuf, notifyLen);
}

void DecodeItem0001(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara) {
    if (_pvInBuf == nullptr) {
        FS_REPORT("_pvInBuf == NULL");
        return;
    }
    std::int32_t notifyLen = _iInLen;
    if (_pvOutBuf != nullptr) {
        notifyLen = ClampLength(_iInLen, SA_ITEM0001_MAX_DATA);
        std::uint8_t* record = RecordAt(_pvOutBuf, _bAll, layout::kAllItem0001);
        std::copy_n(_pvInBuf, notifyLen, record + layout::kItem0001Data);
        byteorder::StoreLe32(record + layout::kItem0001Size,
                             static_cast<std::uint32_t>(layout::kItem0001RecordSize));
        byteorder::StoreLe32(record + layout::kItem0001Len, static_cast<std::uint32_t>(notifyLen));
    }
    NotifyItem(GET_USERDATA_INFO_0001, _ptPara, _pvInBuf, notifyLen);
}

void DecodeItemFEDA(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara) {
    if (_pvInBuf == nullptr) {
        FS_REPORT("_pvInBuf == NULL");
        return;
    }
    DecodeOpaqueItem(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara, SA_ITEM_FEDA_MAX,
                     layout::kAllItemFEDA, GET_USERDATA_INFO_FEDA);
}

void DecodeItemFED9(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara) {
    if (_pvInBuf == nullptr) {
        FS_REPORT("_pvInBuf == NULL");
        return;
    }
    DecodeOpaqueItem(_bAll, _pvInBuf, _pvOutBuf, _iInLen, _ptPara, SA_ITEM_FED9_MAX,
                     layout::kAllItemFED9, GET_USERDATA_INFO_FED9);
}

void DecodeItemLpr(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                   const tParam* _ptPara) {
    if (_pvInBuf == nullptr) {
        FS_REPORT("_pvInBuf == NULL");
        return;
    }
    // An item too short to hold its count is refused like a count of 0.
    if (_iInLen < static_cast<std::int32_t>(kCountSize)) {
        FS_REPORT("iNumOutputs <= 0");
        return;
    }
    const std::int32_t iNumOutputs = static_cast<std::int32_t>(byteorder::LoadLe32(_pvInBuf));
    if (iNumOutputs <= 0) {
        FS_REPORT("iNumOutputs <= 0");
        return;
    }
    const std::int32_t recordSize = (_iInLen - static_cast<std::int32_t>(kCountSize)) / iNumOutputs;
    const std::uint8_t* const outputs = _pvInBuf + kCountSize;

    std::int32_t keptLen = recordSize;
    if (_pvOutBuf != nullptr) {
        std::uint8_t* const pLpr = RecordAt(_pvOutBuf, _bAll, layout::kAllLpr);
        const std::int32_t slotSize =
            static_cast<std::int32_t>(byteorder::LoadLe32(pLpr + layout::kLprSize));
        if (slotSize <= 0) {
            FS_REPORT("pLpr->iSize <= 0");
            return;
        }
        // No slot takes more than its 80 bytes; the caller's iSize stays as set.
        keptLen = std::min({recordSize, slotSize, std::int32_t{SA_LPR_SLOT_SIZE}});
        // Only the outputs that have a slot are stored, and counted as stored.
        const std::int32_t stored = std::min(iNumOutputs, std::int32_t{SA_LPR_SLOTS});
        byteorder::StoreLe32(pLpr + layout::kLprNumOutputs, static_cast<std::uint32_t>(stored));
        for (std::int32_t i = 0; i < stored; ++i) {
            std::copy_n(outputs + i * recordSize, keptLen,
                        pLpr + layout::kLprSlots + static_cast<std::size_t>(i * SA_LPR_SLOT_SIZE));
        }
    }

    // A count far beyond the item's length (zero-length outputs) ends with
    // the query's notification budget, well before the count.
    for (std::int32_t i = 0; i < iNumOutputs; ++i) {
        if (!NotifyItem(GET_USERDATA_INFO_LPR, _ptPara, outputs + i * recordSize, keptLen)) break;
    }
}

}  // namespace streamanalyze
