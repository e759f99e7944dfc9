// Finds the user-data SEI message in a frame's Annex B data and copies its
// payload, without emulation-prevention bytes, into the parser's working
// buffer.
#pragma once

#include <cstdint>

namespace streamanalyze {

// Size of the parser's working buffer, and so the largest payload accepted.
inline constexpr std::int32_t kUserDataBufferSize = 1024;

// Writes the first _iSize unescaped payload bytes to the start of _pucDst:
// the 0x03 of every 00 00 03 inside the raw window is dropped, and each drop
// lengthens the window by one byte. Reads no more than _iSrcLen bytes of
// _pucSrc. Returns the number of raw bytes the payload spans (_iSize plus one
// per dropped byte), or -1 when _iSize is outside 0..1024 or the raw payload
// runs past _iSrcLen (the destination then holds a partial copy).
std::int32_t CopyUnescaped(const std::uint8_t* _pucSrc, std::int32_t _iSrcLen,
                           std::uint8_t (&_pucDst)[kUserDataBufferSize], std::int32_t _iSize);

// The locate step of the parser: selects the marker by codec type (21, 22:
// H.264; 23: H.265; any other value is reported with an empty message), finds
// its first occurrence, reads the payload size and unescapes the payload into
// pBuffer, whose bytes past the payload are zero. Returns the payload size S
// (0..1024), or -1 when nothing usable was found. Reads nothing beyond
// _iFrameDataLen bytes of frame data.
std::int32_t LocateUserData(std::int32_t iVideoType, const std::uint8_t* _pucFrameData,
                            std::int32_t _iFrameDataLen,
                            std::uint8_t (&pBuffer)[kUserDataBufferSize]);

}  // namespace streamanalyze
