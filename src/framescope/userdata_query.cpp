// SA_GetUserDataInfo and SA_GetUserDataInfoEx: the user data of one frame,
// for one item type or for all of them.
#include <algorithm>
#include <cstring>

#include "frame_header.h"
#include "framescope.h"
#include "hostlog.h"
#include "user_data_parser.h"

namespace {

constexpr std::int32_t kQueryAll = GET_USERDATA_INFO_ALL;

// Query type to item tag. Types 1 to 3 are not in tag order, and every type
// without an entry of its own (8 among them) asks for the time.
std::int32_t QueryTypeToTag(std::int32_t type) {
    switch (type) {
        case kQueryAll:
            return streamanalyze::kAllTags;
        case GET_USERDATA_INFO_TIME:
            return streamanalyze::kTagTime;
        case GET_USERDATA_INFO_FED1:
            return streamanalyze::kTagFED1;
        case GET_USERDATA_INFO_FED4:
            return streamanalyze::kTagFED4;
        case GET_USERDATA_INFO_FED2:
            return streamanalyze::kTagFED2;
        case GET_USERDATA_INFO_0001:
            return streamanalyze::kTag0001;
        case GET_USERDATA_INFO_FEDA:
            return streamanalyze::kTagFEDA;
        case GET_USERDATA_INFO_FED9:
            return streamanalyze::kTagFED9;
        case GET_USERDATA_INFO_LPR:
            return streamanalyze::kTagLpr;
        default:
            return streamanalyze::kTagTime;
    }
}

}  // namespace

extern "C" FS_API int32_t FS_CALL SA_GetUserDataInfoEx(const InParam* pInParam,
                                                       int32_t iInParamSize, void* _pvOutBuf,
                                                       int32_t _iOutBufLen) {
    if (pInParam == nullptr) {
        FS_REPORT("pInParam == NULL");
        return SA_ERR_NULL_ARGUMENT;
    }
    // The caller's record, as far as the caller says it goes; the rest stays
    // zero. The size is compared unsigned: a negative one takes everything.
    InParam param;
    std::memset(&param, 0, sizeof param);
    const std::size_t taken =
        std::min<std::size_t>(static_cast<std::uint32_t>(iInParamSize), sizeof param);
    std::memcpy(&param, pInParam, taken);

    if (param.iFrameLen <= 0) {
        FS_REPORT("_iFrameLen <= 0");
        return SA_ERR_FRAME_LEN;
    }
    if (param.pucFrameBuf == nullptr) {
        FS_REPORT("pFrmHeader == NULL");
        return SA_ERR_FRAME_HEADER;
    }
    // A buffer shorter than a header has no header to test or clamp by: it
    // is taken as it is, and its parse finds nothing.
    const bool hasHeader = param.iFrameLen >= static_cast<std::int32_t>(frame::kHeaderSize);
    frame::FrameHeader pFrmHeader{};
    if (hasHeader) {
        pFrmHeader = frame::ReadFrameHeader(param.pucFrameBuf);
        if (!frame::IsValidFrameHeader(pFrmHeader)) {
            FS_REPORT("!IsValidFrameHeader");
            return SA_ERR_FRAME_HEADER;
        }
    }
    if (param.iType != kQueryAll &&
        (param.iType < GET_USERDATA_INFO_MIN || param.iType > GET_USERDATA_INFO_MAX)) {
        FS_REPORT("_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX");
        return SA_ERR_TYPE_RANGE;
    }

    std::int32_t frameLen = param.iFrameLen;
    const std::uint8_t* frameData = param.pucFrameBuf + frame::kHeaderSize;
    if (hasHeader) {
        // Never parse past the frame the header describes.
        frameLen = static_cast<std::int32_t>(
            std::min<std::uint32_t>(static_cast<std::uint32_t>(frameLen), pFrmHeader.uiFrameLen));
    } else {
        frameData = param.pucFrameBuf + frameLen;  // the end of the buffer: nothing to read
    }

    streamanalyze::tParam tParam{};
    tParam.iSize = 28;
    tParam.iVideoType = param.iVideoType;
    tParam.iDataType = QueryTypeToTag(param.iType);
    tParam.iId = param.iId;
    tParam.pFrameHead = hasHeader ? &pFrmHeader : nullptr;
    tParam.pfnNotify = param.pfnNotify;
    tParam.pUser = param.pUser;

    const std::int32_t parsed = streamanalyze::ParseUserData(
        &tParam, frameData, frameLen - static_cast<std::int32_t>(frame::kHeaderSize), _pvOutBuf,
        _iOutBufLen);
    return parsed < 0 ? SA_ERR_USERDATA_PARSE : SA_OK;
}

extern "C" FS_API int32_t FS_CALL SA_GetUserDataInfo(int32_t _iType, const uint8_t* _pucFrameBuf,
                                                     int32_t _iFrameLen, void* _pvOutBuf,
                                                     int32_t _iOutBufLen) {
    if (_pucFrameBuf == nullptr || _pvOutBuf == nullptr) {
        FS_REPORT("_pucFrameBuf == NULL || _pvOutBuf == NULL");
        return SA_ERR_NULL_ARGUMENT;
    }
    InParam param;
    std::memset(&param, 0, sizeof param);
    param.iSize = static_cast<std::int32_t>(sizeof param);
    param.iType = _iType;
    param.pucFrameBuf = _pucFrameBuf;
    param.iFrameLen = _iFrameLen;
    param.iVideoType = SA_VIDEO_H264;
    return SA_GetUserDataInfoEx(&param, param.iSize, _pvOutBuf, _iOutBufLen);
}
