// AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys. Two
// implementations stand behind these operations, chosen once per process: the
// processor's AES instructions (aes_ni.h) where present, and the table-driven
// form on 32-bit column words (aes_portable.h) everywhere. Their contexts and
// blocks are identical.
//
// Byte order, fixed once here: block word j is bytes 4j..4j+3 with byte 4j in
// the least significant position (a little-endian load on every host), so a
// word is column j of the FIPS-197 state and its byte k is row k. Key bytes
// become words the same way. RotWord is then a rotation right by 8 bits, and
// a round constant sits in the least significant byte.
#pragma once

#include <cstdint>

#include "aes_tables.h"

namespace crypto {

// Key schedules of one key. The caller owns it; key setup fills it.
struct AesContext {
    std::uint32_t uiKeyWords;    // Nk: 4, 6 or 8
    std::uint32_t uiEncKey[64];  // FIPS-197 key expansion w[0], w[1], ...
    std::uint32_t uiDecKey[64];  // equivalent inverse cipher: w[0..3], then
                                 // InvMixColumns(w[4r..4r+3]) for r = 1..Nr-1
};
static_assert(sizeof(AesContext) == 516);

// Sets up both schedules for a key of keyBits bits. Nk = keyBits / 32 rounded
// up (computed without overflow for every 32-bit keyBits); surplus bits of a
// length that is not a multiple of 32 are not masked, the whole last word is
// used. For Nk 4, 6 or 8 it reads 4 * Nk key bytes, stores Nk in uiKeyWords,
// writes the words of the two schedules that the key size fills
//   Nk 4: uiEncKey[0..43], uiDecKey[0..39]
//   Nk 6: uiEncKey[0..53], uiDecKey[0..47]
//   Nk 8: uiEncKey[0..63], uiDecKey[0..55]
// leaves every other word as it was, and returns true.
// Any other Nk (lengths 0..96, 129..160, 193..224 and above 256 bits) is
// refused: it returns false, reads no key byte and writes nothing, so the
// context keeps the key it held before (or stays unusable if it held none).
[[nodiscard]] bool AES_SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits);

// One block with a context that key setup accepted. Input and output may be
// the same 16 bytes: all input is read before any output is written.
void AES_EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);
// The equivalent inverse cipher (FIPS-197 section 5.3.5).
void AES_DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]);

// One block under a 128-bit key (16 bytes), with no context for the caller:
// the result of AES_SetKey(.., 128) then AES_EncryptBlock. Input and output
// may be the same 16 bytes.
void AES_EncryptBlock128(const std::uint8_t key[16], const std::uint8_t in[16],
                         std::uint8_t out[16]);

// Which implementation the operations above run in this process: the
// processor's AES instructions where it has them, else the look-up tables.
// Both give the same contexts and blocks.
enum class AesPath { kTables, kAesInstructions };
AesPath SelectedAesPath() noexcept;

}  // namespace crypto
