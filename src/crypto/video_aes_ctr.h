// The frame encryption scheme: the leading data bytes of an encrypted frame
// are combined with one AES-128 keystream block, the encryption of a counter
// block made from the frame's 32-bit id, under the key fitted to 16 bytes.
#pragma once

#include <cstdint>

namespace crypto {

// Fits a key of keyLen bytes to the 17-byte expanded key: the key bytes, 0xFF
// up to byte 15, then a 0 at byte 16. Returns -1, reading no key byte and
// writing nothing, when keyLen is above 16 (or below 1); 0 otherwise.
std::int32_t video_ExpandKey(const std::uint8_t* key, std::int32_t keyLen,
                             std::uint8_t expandedKey[17]);

// Decrypts dataLen bytes of data in place with the keystream of (counter,
// key), once the first four bytes are proved to decrypt to 00 00 00 01.
// Byte i is combined with keystream byte i % 16.
// Returns 0 when decrypted; -1, with the data unchanged, when the key is
// refused (length outside 1..16; no key or data byte is then read) or the
// known-plaintext test fails.
// data must hold at least 4 bytes and at least dataLen bytes; with dataLen
// 0 or less nothing is changed but the first four bytes are still tested.
std::int32_t video_AES_CTR(std::uint8_t* data, std::int32_t dataLen, std::uint32_t counter,
                           const std::uint8_t* key, std::int32_t keyLen);

}  // namespace crypto
