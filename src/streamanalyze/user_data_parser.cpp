#include "user_data_parser.h"

#include <algorithm>
#include <iterator>

#include "byte_order.h"
#include "hostlog.h"
#include "item_dispatch.h"
#include "sei_locator.h"

namespace streamanalyze {

namespace {

constexpr std::uint8_t kNewDataFlag[4] = {'V', 'X', 'U', 'D'};
constexpr std::int32_t kContainerHeaderSize = 8;
constexpr std::int32_t kItemHeaderSize = 4;

// The container header: magic, item count, length of what follows.
struct ContainerHeader {
    std::uint16_t usItemCount;
    std::uint16_t usBodyLen;
};

// Checks the container at the start of the payload; false when it is refused.
bool ReadContainerHeader(const std::uint8_t* payload, std::int32_t payloadSize,
                         ContainerHeader& header) {
    // A payload of 5 to 7 bytes still has 8 readable bytes (zeros past the
    // payload), and then fails the length test below.
    if (payloadSize <= 4) return false;
    if (!std::equal(std::begin(kNewDataFlag), std::end(kNewDataFlag), payload)) return false;
    header.usItemCount = byteorder::LoadLe16(payload + 4);
    header.usBodyLen = byteorder::LoadLe16(payload + 6);
    return header.usBodyLen + kContainerHeaderSize == payloadSize;
}

}  // namespace

std::int32_t ParseUserData(const tParam* _ptPara, const std::uint8_t* _pucFrameData,
                           std::int32_t _iFrameDataLen, void* _pvOutBuf,
                           std::int32_t /*_iOutBufLen: handed on, not consulted*/) {
    if (_ptPara == nullptr) {
        FS_REPORT("_ptPara == NULL");
        return -1;
    }
    std::int32_t iResult = -1;

    std::uint8_t pBuffer[kUserDataBufferSize];
    const std::int32_t payloadSize =
        LocateUserData(_ptPara->iVideoType, _pucFrameData, _iFrameDataLen, pBuffer);
    if (payloadSize < 0) return -1;

    ContainerHeader header{};
    if (!ReadContainerHeader(pBuffer, payloadSize, header)) return -1;

    const bool allTypes = _ptPara->iDataType == kAllTags;
    // Offsets below count from the payload start; every item header and item
    // body is tested against the payload size before it is read.
    std::int32_t itemAt = kContainerHeaderSize;
    for (std::uint32_t n = 0; n < header.usItemCount; ++n) {
        if (itemAt + kItemHeaderSize > payloadSize) break;
        const std::uint16_t usTag = byteorder::LoadLe16(pBuffer + itemAt);
        const std::uint16_t usLen = byteorder::LoadLe16(pBuffer + itemAt + 2);
        const std::int32_t dataAt = itemAt + kItemHeaderSize;
        if (dataAt + usLen > payloadSize) break;
        const std::uint8_t* const itemData = pBuffer + dataAt;

        if (allTypes) {
            iResult = DispatchItemAll(usTag, itemData, _pvOutBuf, usLen, _ptPara);
        } else if (std::int32_t{usTag} == _ptPara->iDataType && !IsTagWithoutDecoder(usTag)) {
            if (!DecodeItemOfTag(usTag, false, itemData, _pvOutBuf, usLen, _ptPara)) break;
            iResult = 0;
        }
        itemAt = dataAt + usLen;
    }
    return iResult;
}

}  // namespace streamanalyze
