// Decoders of the user-data items that have one. Each stores the item in the
// caller's result record, when one is given, and then notifies it.
//
// Common parameters:
//   _bAll     true: all-types query, the value goes to its member of
//             tUserDataAll; false: the type's own record at offset 0.
//   _pvInBuf  the item's data, inside the parser's working buffer.
//   _pvOutBuf the result record, or null to notify only. It must hold the
//             whole layout of the type (or of tUserDataAll): no capacity is
//             passed down.
//   _iInLen   the item's length; clamps compare it unsigned.
//   _ptPara   the parse parameters, read by the notification.
#pragma once

#include <cstdint>

#include "user_data_parser.h"

namespace streamanalyze {

// 0xFED3: a seconds count in the first (up to) 4 bytes -> tTime. Type 0.
void DecodeItemTime(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara);

// 0x0001: up to 64 bytes -> tItem0001 (iSize 72, ucData, iLen). Type 4.
void DecodeItem0001(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara);

// 0xFEDA: up to 552 bytes, stored alone. Type 5.
void DecodeItemFEDA(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara);

// 0xFED9: up to 328 bytes, stored alone. Type 6.
void DecodeItemFED9(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                    const tParam* _ptPara);

// 0xFED5: a signed 32-bit count, then equal-size outputs -> tLpr; notified
// once per output, type 7, while the query's notification budget lasts.
void DecodeItemLpr(bool _bAll, const std::uint8_t* _pvInBuf, void* _pvOutBuf, std::int32_t _iInLen,
                   const tParam* _ptPara);

}  // namespace streamanalyze
