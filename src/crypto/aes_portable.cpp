// The portable AES path: every round through the look-up tables.
#include "aes_portable.h"

#include "aes_key_expansion.h"
#include "byte_order.h"

namespace crypto {
namespace {

constexpr AesTables BuildConstantTables() {
    AesTables tables{};
    AES_BuildTables(tables);
    return tables;
}

// Built by the compiler: complete before any code runs, never written, so
// concurrent first use needs no guard.
constexpr AesTables kTables = BuildConstantTables();
static_assert(kTables.uiReady == 1, "AES tables must be complete at compile time");

constexpr std::uint32_t Rotr32(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32u - n)); }

constexpr std::uint8_t ByteOf(std::uint32_t w, unsigned k) {
    return static_cast<std::uint8_t>(w >> (8u * k));
}

// SubWord (FIPS-197 section 5.2) through the last-round tables.
constexpr std::uint32_t SubWord(std::uint32_t w) {
    return kTables.FL[0][ByteOf(w, 0)] ^ kTables.FL[1][ByteOf(w, 1)] ^ kTables.FL[2][ByteOf(w, 2)] ^
           kTables.FL[3][ByteOf(w, 3)];
}

// xtime of each of the four bytes at once.
constexpr std::uint32_t XtimeColumn(std::uint32_t x) {
    return ((x & 0x7F7F7F7Fu) << 1) ^ (((x >> 7) & 0x01010101u) * 0x1Bu);
}

// InvMixColumns of one column (FIPS-197 section 5.3.3), without tables:
// byte k becomes 14 x_k + 11 x_(k+1) + 13 x_(k+2) + 9 x_(k+3).
constexpr std::uint32_t InvMixColumn(std::uint32_t x) {
    const std::uint32_t x2 = XtimeColumn(x);
    const std::uint32_t x4 = XtimeColumn(x2);
    const std::uint32_t x8 = XtimeColumn(x4);
    const std::uint32_t x9 = x8 ^ x;
    return x2 ^ x4 ^ x8 ^ Rotr32(x2 ^ x9, 8) ^ Rotr32(x4 ^ x9, 16) ^ Rotr32(x9, 24);
}

// Nk = keyBits / 32 rounded up; keyBits + 31 would wrap near 2^32.
constexpr std::uint32_t KeyWords(std::uint32_t keyBits) {
    return keyBits / 32u + (keyBits % 32u != 0 ? 1u : 0u);
}

constexpr std::uint32_t RoundCount(std::uint32_t keyWords) {
    return 10u + (keyWords > 4u ? 2u : 0u) + (keyWords > 6u ? 2u : 0u);
}

// One table round: t_j = T0[s_j] ^ T1[s_(j+d)] ^ T2[s_(j+2d)] ^ T3[s_(j+3d)]
// ^ rk[j], bytes 0..3 in that order, column indices mod 4. d = 1 is
// ShiftRows, d = 3 (that is -1) InvShiftRows.
template <unsigned kStep>
void Round(const std::uint32_t (&table)[4][256], const std::uint32_t (&s)[4],
           const std::uint32_t* rk, std::uint32_t (&t)[4]) {
    for (unsigned j = 0; j < 4; ++j) {
        t[j] = table[0][ByteOf(s[j], 0)] ^ table[1][ByteOf(s[(j + kStep) & 3u], 1)] ^
               table[2][ByteOf(s[(j + 2 * kStep) & 3u], 2)] ^
               table[3][ByteOf(s[(j + 3 * kStep) & 3u], 3)] ^ rk[j];
    }
}

void LoadBlock(const std::uint8_t* in, const std::uint32_t* rk, std::uint32_t (&s)[4]) {
    for (unsigned j = 0; j < 4; ++j) s[j] = byteorder::LoadLe32(in + 4 * j) ^ rk[j];
}

void StoreBlock(const std::uint32_t (&s)[4], std::uint8_t* out) {
    for (unsigned j = 0; j < 4; ++j) byteorder::StoreLe32(out + 4 * j, s[j]);
}

}  // namespace

const AesTables& AES_Tables() { return kTables; }

namespace aes_portable {

bool SetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyBits) {
    const std::uint32_t keyWords = KeyWords(keyBits);
    if (keyWords != 4 && keyWords != 6 && keyWords != 8) return false;

    context.uiKeyWords = keyWords;
    std::uint32_t* w = context.uiEncKey;
    for (unsigned i = 0; i < keyWords; ++i) w[i] = byteorder::LoadLe32(key + 4 * i);
    ExpandKeyWords(keyWords, w, [](std::uint32_t x) { return SubWord(x); });

    // Equivalent inverse cipher schedule (FIPS-197 section 5.3.5): round keys
    // 1..Nr-1 through InvMixColumns; the last round key stays in uiEncKey.
    for (unsigned i = 0; i < 4; ++i) context.uiDecKey[i] = w[i];
    for (std::uint32_t i = 4; i < 4 * keyWords + 24; ++i) context.uiDecKey[i] = InvMixColumn(w[i]);
    return true;
}

void EncryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t rounds = RoundCount(context.uiKeyWords);
    std::uint32_t b0[4];
    std::uint32_t b1[4];
    LoadBlock(in, context.uiEncKey, b0);
    for (std::uint32_t r = 1; r < rounds; ++r) {
        Round<1>(kTables.FT, b0, context.uiEncKey + 4 * r, b1);
        for (unsigned j = 0; j < 4; ++j) b0[j] = b1[j];
    }
    Round<1>(kTables.FL, b0, context.uiEncKey + 4 * rounds, b1);
    StoreBlock(b1, out);
}

void DecryptBlock(const AesContext& context, const std::uint8_t in[16], std::uint8_t out[16]) {
    const std::uint32_t rounds = RoundCount(context.uiKeyWords);
    std::uint32_t b0[4];
    std::uint32_t b1[4];
    LoadBlock(in, context.uiEncKey + 4 * rounds, b0);
    for (std::uint32_t r = rounds - 1; r >= 1; --r) {
        Round<3>(kTables.IT, b0, context.uiDecKey + 4 * r, b1);
        for (unsigned j = 0; j < 4; ++j) b0[j] = b1[j];
    }
    Round<3>(kTables.IL, b0, context.uiDecKey, b1);
    StoreBlock(b1, out);
}

}  // namespace aes_portable
}  // namespace crypto
