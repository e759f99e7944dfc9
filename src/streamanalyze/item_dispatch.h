// Which item tags the parser knows, and the hand-over of an item to its
// decoder.
#pragma once

#include <cstdint>

#include "user_data_parser.h"

namespace streamanalyze {

// 0xFED1, 0xFED2 and 0xFED4: known, but neither stored nor notified.
bool IsTagWithoutDecoder(std::uint16_t usTag);

// Hands the item to the decoder of its tag and returns true; returns false,
// doing nothing, when the tag has no decoder.
bool DecodeItemOfTag(std::uint16_t usTag, bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf,
                     std::int32_t _iInLen, const tParam* _ptPara);

// All-types query: decodes an item with a decoder (all-types layout) and
// returns 0; returns 0 for a tag without a decoder and -1, silently, for a
// tag that is not listed. What the decoder met does not count.
std::int32_t DispatchItemAll(std::uint16_t usTag, const std::uint8_t* _pvInBuf, void* _pvOutBuf,
                             std::int32_t _iInLen, const tParam* _ptPara);

}  // namespace streamanalyze
