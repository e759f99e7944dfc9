// SA_GetStreamInfo: a stream summary from the stream header and one frame.
// Every failure is silent: this query never writes a report.
#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "frame_header.h"
#include "framescope.h"
#include "user_data_parser.h"

namespace {

constexpr std::uint32_t kStreamInfoSize = 28;

// Codes of SA_GetStreamInfo only.
constexpr std::int32_t kNullOutBuf = SA_STREAMINFO_ERR_NULL_OUTBUF;
constexpr std::int32_t kNullFrame = SA_STREAMINFO_ERR_NULL_FRAME;
constexpr std::int32_t kBadHeader = SA_STREAMINFO_ERR_FRAME_HEADER;
constexpr std::int32_t kNullStreamHead = SA_STREAMINFO_ERR_NULL_STREAM_HEADER;
constexpr std::int32_t kShortStreamHead = SA_STREAMINFO_ERR_SHORT_STREAM_HEADER;

// The frame's time item, or 0 when it carries none. The lookup always asks
// for the H.264 form of the user data.
std::uint32_t FrameTimeItem(const frame::FrameHeader& frameHead, const std::uint8_t* frameData) {
    streamanalyze::tParam tParam{};
    tParam.iSize = 28;
    tParam.iVideoType = SA_VIDEO_H264;
    tParam.iDataType = streamanalyze::kTagTime;
    tParam.iId = 0;
    tParam.pFrameHead = &frameHead;
    std::uint8_t timeRecord[sizeof(tTime)] = {};
    // Whether the parse succeeds does not matter: a missing item leaves 0.
    (void)streamanalyze::ParseUserData(&tParam, frameData,
                                       static_cast<std::int32_t>(frameHead.uiDataLen), timeRecord,
                                       static_cast<std::int32_t>(sizeof timeRecord));
    return byteorder::LoadLe32(timeRecord + offsetof(tTime, uiTime));
}

}  // namespace

extern "C" FS_API int32_t FS_CALL SA_GetStreamInfo(const uint8_t* _pucStreamHead,
                                                   uint32_t _uiStreamHeadLen,
                                                   const uint8_t* _pucFrameBuf, int32_t _iReserved,
                                                   void* _pvOutBuf, int32_t _iOutBufLen) {
    (void)_iReserved;
    if (_pvOutBuf == nullptr) return kNullOutBuf;
    if (_pucFrameBuf == nullptr) return kNullFrame;
    const frame::FrameHeader frameHead = frame::ReadFrameHeader(_pucFrameBuf);
    if (!frame::IsValidFrameHeader(frameHead)) return kBadHeader;
    if (_pucStreamHead == nullptr) return kNullStreamHead;
    if (_uiStreamHeadLen < SA_STREAM_HEADER_SIZE) return kShortStreamHead;

    std::uint32_t absTime = frameHead.uiAbsTime;
    const std::uint32_t itemTime = FrameTimeItem(frameHead, _pucFrameBuf + frame::kHeaderSize);
    if (itemTime != 0) absTime = itemTime;

    // The record in its little-endian layout.
    std::uint8_t frameInfo[kStreamInfoSize];
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiWord2),
                         byteorder::LoadLe16(_pucStreamHead + 2));
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiWord4),
                         byteorder::LoadLe16(_pucStreamHead + 4));
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiAbsTime), absTime);
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiFrameType), frameHead.ucFrameType);
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiFlag), 1);
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiWord0),
                         byteorder::LoadLe16(_pucStreamHead));
    byteorder::StoreLe32(frameInfo + offsetof(tStreamInfo, uiReserved), 0);

    // As many leading bytes as the caller has room for, never more than the
    // record; the length is an unsigned count.
    const std::uint32_t count = std::min(static_cast<std::uint32_t>(_iOutBufLen), kStreamInfoSize);
    std::memcpy(_pvOutBuf, frameInfo, count);
    return SA_OK;
}
