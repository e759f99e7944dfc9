#include "sei_locator.h"

#include <algorithm>
#include <iterator>

#include "find_pattern.h"
#include "hostlog.h"

namespace streamanalyze {

namespace {

// Start code 00 00 00 01, NAL header (H.264 SEI, nal_ref_idc 0 / H.265
// prefix SEI, layer 0, temporal id 0), payload type 240.
constexpr std::uint8_t kH264Flag[] = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};
constexpr std::uint8_t kH265Flag[] = {0x00, 0x00, 0x00, 0x01, 0x4E, 0x01, 0xF0};
constexpr std::uint8_t kEmulationPrevention[] = {0x00, 0x00, 0x03};
constexpr std::int32_t kEmulationPreventionLen = 3;

// SEI payloadSize coding: 0xFF bytes, then a last byte. Five bytes already
// sum past the buffer size, so no more are ever looked at.
constexpr std::int32_t kMaxSizeFieldBytes = 5;

constexpr std::int32_t kVideoH264 = 21;
constexpr std::int32_t kVideoH264Alt = 22;
constexpr std::int32_t kVideoH265 = 23;

}  // namespace

std::int32_t CopyUnescaped(const std::uint8_t* _pucSrc, std::int32_t _iSrcLen,
                           std::uint8_t (&_pucDst)[kUserDataBufferSize], std::int32_t _iSize) {
    if (_iSize < 0 || _iSize > kUserDataBufferSize) return -1;
    // Raw bytes still to copy always equal unescaped bytes still to write, so
    // the destination offset never passes _iSize.
    std::int32_t window = _iSize;
    if (window > _iSrcLen) return -1;
    std::int32_t src = 0;
    std::int32_t dst = 0;
    std::int32_t found =
        FindPattern(_pucSrc, window, kEmulationPrevention, kEmulationPreventionLen);
    while (found != -1) {
        ++window;  // S counts unescaped bytes: the dropped byte lengthens the raw payload
        if (window > _iSrcLen) return -1;
        std::copy_n(_pucSrc + src, found + 2, _pucDst + dst);
        dst += found + 2;
        src += found + 3;
        found =
            FindPattern(_pucSrc + src, window - src, kEmulationPrevention, kEmulationPreventionLen);
    }
    if (window - src > 0) std::copy_n(_pucSrc + src, window - src, _pucDst + dst);
    return window;
}

std::int32_t LocateUserData(std::int32_t iVideoType, const std::uint8_t* _pucFrameData,
                            std::int32_t _iFrameDataLen,
                            std::uint8_t (&pBuffer)[kUserDataBufferSize]) {
    std::uint8_t ucUserDataFlag[10] = {};
    std::int32_t markerLen = 0;
    if (iVideoType == kVideoH264 || iVideoType == kVideoH264Alt) {
        std::copy(std::begin(kH264Flag), std::end(kH264Flag), ucUserDataFlag);
        markerLen = static_cast<std::int32_t>(sizeof kH264Flag);
    } else if (iVideoType == kVideoH265) {
        std::copy(std::begin(kH265Flag), std::end(kH265Flag), ucUserDataFlag);
        markerLen = static_cast<std::int32_t>(sizeof kH265Flag);
    } else {
        FS_REPORT("");
        return -1;
    }

    const std::int32_t marker =
        FindPattern(_pucFrameData, _iFrameDataLen, ucUserDataFlag, markerLen);
    if (marker < 0) return -1;

    std::int32_t pos = marker + markerLen;
    std::int32_t payloadSize = 0;
    for (std::int32_t k = 0; k < kMaxSizeFieldBytes; ++k) {
        if (pos >= _iFrameDataLen) return -1;  // the size field runs past the frame data
        const std::uint8_t sizeByte = _pucFrameData[pos++];
        payloadSize += sizeByte;
        if (sizeByte != 0xFF) break;
    }
    if (payloadSize > kUserDataBufferSize) return -1;

    std::fill(std::begin(pBuffer), std::end(pBuffer), std::uint8_t{0});
    if (CopyUnescaped(_pucFrameData + pos, _iFrameDataLen - pos, pBuffer, payloadSize) < 0) {
        return -1;  // the raw payload runs past the frame data
    }
    return payloadSize;
}

}  // namespace streamanalyze
