// The keystream block of the frame encryption, computed with OpenSSL where
// the build has it: an implementation apart from the library's own cipher.
#pragma once

#include <cstdint>

namespace fuzzsupport {

// AES-128 of the counter block (uiFrameId little-endian, then zeros) under
// the key padded to 16 bytes with 0xFF. Key: 1 to 16 bytes. False when this
// build has no oracle.
bool OracleKeystream(const std::uint8_t* key, std::int32_t keyLen, std::uint32_t frameId,
                     std::uint8_t (&keystream)[16]);

}  // namespace fuzzsupport
