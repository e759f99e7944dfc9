// The user-data parser: finds the user-data SEI message of a frame, unescapes
// its payload, checks the item container and hands the selected items to
// their decoders, which fill the caller's result record and notify.
#pragma once

#include <cstdint>

#include "frame_header.h"
#include "framescope.h"

namespace streamanalyze {

// Item tags of the user-data container.
inline constexpr std::uint16_t kTag0001 = 0x0001;
inline constexpr std::uint16_t kTagFED1 = 0xFED1;
inline constexpr std::uint16_t kTagFED2 = 0xFED2;
inline constexpr std::uint16_t kTagTime = 0xFED3;
inline constexpr std::uint16_t kTagFED4 = 0xFED4;
inline constexpr std::uint16_t kTagLpr = 0xFED5;
inline constexpr std::uint16_t kTagFED9 = 0xFED9;
inline constexpr std::uint16_t kTagFEDA = 0xFEDA;
// As a requested tag: every listed tag.
inline constexpr std::int32_t kAllTags = 0xFFFF;

// Parse parameters, filled by the exported queries.
struct tParam {
    std::int32_t iSize;                    // 28 on 32-bit targets; not read
    std::int32_t iVideoType;               // 21 or 22: H.264 marker; 23: H.265 marker
    std::int32_t iDataType;                // requested tag, or kAllTags
    std::int32_t iId;                      // handed back to the callback
    const frame::FrameHeader* pFrameHead;  // the frame's header, for tInfo; may be null
    PFN_USERDATA_NOTIFY pfnNotify;         // may be null
    void* pUser;                           // handed back to the callback
    // Notifications the query may still make: one budget for the whole
    // query, however many items and outputs the frame holds. Spent by
    // NotifyItem, so it is mutable in parameters that are otherwise const.
    mutable std::int32_t iNotifyLeft = SA_MAX_NOTIFY;
};

// Returns 0 or -1 (see the result rules of the walk). _pvOutBuf may be null;
// _iOutBufLen is accepted and not consulted. Nothing beyond _iFrameDataLen
// bytes of _pucFrameData is read; a negative length finds nothing.
std::int32_t ParseUserData(const tParam* _ptPara, const std::uint8_t* _pucFrameData,
                           std::int32_t _iFrameDataLen, void* _pvOutBuf, std::int32_t _iOutBufLen);

}  // namespace streamanalyze
