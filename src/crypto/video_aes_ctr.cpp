#include "video_aes_ctr.h"

#include "aes.h"
#include "byte_order.h"

namespace crypto {
namespace {

// An H.264/H.265 Annex B stream opens with this start code: the known
// plaintext that proves key and counter right before anything is changed.
constexpr std::uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};

}  // namespace

std::int32_t video_ExpandKey(const std::uint8_t* key, std::int32_t keyLen,
                             std::uint8_t expandedKey[17]) {
    if (keyLen < 1 || keyLen > 16) return -1;
    for (std::int32_t i = 0; i < keyLen; ++i) expandedKey[i] = key[i];
    for (std::int32_t i = keyLen; i < 16; ++i) expandedKey[i] = 0xFF;
    expandedKey[16] = 0;
    return 0;
}

std::int32_t video_AES_CTR(std::uint8_t* data, std::int32_t dataLen, std::uint32_t counter,
                           const std::uint8_t* key, std::int32_t keyLen) {
    std::uint8_t ucExpandKey[17] = {};
    if (video_ExpandKey(key, keyLen, ucExpandKey) != 0) return -1;

    // Counter block: the frame id little-endian (as it stands in the frame
    // header), then zeros.
    std::uint8_t ucCrtKey[17] = {};
    byteorder::StoreLe32(ucCrtKey, counter);

    // The keystream block: AES-128 of the counter block under the fitted key,
    // whatever keyLen was. Only the encryption schedule is ever needed. A
    // 16-byte key is its own fitted form: read where it stands, the cipher
    // does not wait for the bytes just copied.
    const std::uint8_t* fittedKey = keyLen == 16 ? key : ucExpandKey;
    std::uint8_t ucTmp[16] = {};
    AES_EncryptBlock128(fittedKey, ucCrtKey, ucTmp);

    std::uint8_t ucFrameFlag[4];
    for (unsigned i = 0; i < 4; ++i) ucFrameFlag[i] = static_cast<std::uint8_t>(data[i] ^ ucTmp[i]);
    for (unsigned i = 0; i < 4; ++i) {
        if (ucFrameFlag[i] != kStartCode[i]) return -1;
    }

    // One keystream block serves every 16-byte stretch: whole stretches
    // first (a fixed-length loop the compiler turns into vector code), then
    // the bytes of a last partial one.
    std::int32_t i = 0;
    for (; dataLen - i >= 16; i += 16) {
        for (std::int32_t j = 0; j < 16; ++j) {
            data[i + j] = static_cast<std::uint8_t>(data[i + j] ^ ucTmp[j]);
        }
    }
    for (std::int32_t j = 0; i < dataLen; ++i, ++j) {
        data[i] = static_cast<std::uint8_t>(data[i] ^ ucTmp[j]);
    }
    return 0;
}

}  // namespace crypto
