// The AES path on the processor's AES instructions. Built with -maes; runs
// only where the processor has them. No table look-up, so nothing of the key
// or the data shows in cache timing.
#include "aes_ni.h"

#include <wmmintrin.h>

#include "aes_key_expansion.h"

namespace crypto::aes_ni {
namespace {

// Nothing here calls an inline function of another header: a copy of it
// built with this file's options could be merged into the portable path.
// The one template used, the key expansion, is instantiated with this file's
// own closure and so stays private to it.

// The intrinsics' pointer type stands for an unaligned, may-alias access.
__m128i LoadBytes(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void StoreBytes(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
__m128i LoadWords(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void StoreWords(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

std::uint32_t KeyWords(std::uint32_t keyBits) {
    return keyBits / 32u + (keyBits % 32u != 0 ? 1u : 0u);
}

std::uint32_t RoundCount(std::uint32_t keyWords) {
    return 10u + (keyWords > 4u ? 2u : 0u) + (keyWords > 6u ? 2u : 0u);
}

// AESKEYGENASSIST puts SubWord of its source's word 1 into word 0.
std::uint32_t SubWord(std::uint32_t x) {
    const __m128i word = _mm_set1_epi32(static_cast<int>(x));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(word, 0)));
}

// The next AES-128 round key: word 3 of the assist is
// SubWord(RotWord(w3)) ^ rcon, then each word is xored with all before it.
// The running xor takes two shifts (by one word, then by two), which run
// beside the assist: the key expansion is the longest chain of a block
// encrypted under a new key.
template <int kRoundConstant>
__m128i NextRoundKey128(__m128i key) {
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, kRoundConstant), 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
    return _mm_xor_si128(key, assist);
}

}  // namespace

bool SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits) {
    const std::uint32_t keyWords = KeyWords(keyBits);
    if (keyWords != 4 && keyWords != 6 && keyWords != 8) return false;

    context.uiKeyWords = keyWords;
    std::uint32_t* w = context.uiEncKey;
    // Key bytes in memory order are the little-endian column words.
    StoreWords(w, LoadBytes(key));
    if (keyWords == 6) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w + 4),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16)));
    } else if (keyWords == 8) {
        StoreWords(w + 4, LoadBytes(key + 16));
    }
    ExpandKeyWords(keyWords, w, [](std::uint32_t x) { return SubWord(x); });

    // Round keys 1..Nr-1 through InvMixColumns, four words at a time.
    StoreWords(context.uiDecKey, LoadWords(w));
    for (std::uint32_t i = 4; i < 4 * keyWords + 24; i += 4) {
        StoreWords(context.uiDecKey + i, _mm_aesimc_si128(LoadWords(w + i)));
    }
    return true;
}

void EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t rounds = RoundCount(context.uiKeyWords);
    __m128i state = _mm_xor_si128(LoadBytes(in), LoadWords(context.uiEncKey));
    for (std::uint32_t r = 1; r < rounds; ++r) {
        state = _mm_aesenc_si128(state, LoadWords(context.uiEncKey + 4 * r));
    }
    StoreBytes(out, _mm_aesenclast_si128(state, LoadWords(context.uiEncKey + 4 * rounds)));
}

// The equivalent inverse cipher: AESDEC applies InvMixColumns before adding
// the round key, hence the transformed schedule.
void DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t rounds = RoundCount(context.uiKeyWords);
    __m128i state = _mm_xor_si128(LoadBytes(in), LoadWords(context.uiEncKey + 4 * rounds));
    for (std::uint32_t r = rounds - 1; r >= 1; --r) {
        state = _mm_aesdec_si128(state, LoadWords(context.uiDecKey + 4 * r));
    }
    StoreBytes(out, _mm_aesdeclast_si128(state, LoadWords(context.uiDecKey)));
}

void EncryptBlock128(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) {
    __m128i roundKey = LoadBytes(key);
    __m128i state = _mm_xor_si128(LoadBytes(in), roundKey);
    roundKey = NextRoundKey128<0x01>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x02>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x04>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x08>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x10>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x20>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x40>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x80>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x1B>(roundKey);
    state = _mm_aesenc_si128(state, roundKey);
    roundKey = NextRoundKey128<0x36>(roundKey);
    StoreBytes(out, _mm_aesenclast_si128(state, roundKey));
}

}  // namespace crypto::aes_ni
