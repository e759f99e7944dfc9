// Look-up tables of the table-driven AES: GF(2^8) power and log tables, round
// constants, the S-box and its inverse, and the sixteen 256-word round tables.
//
// Arithmetic is in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 section
// 4.2). Table words use the column-word byte order of aes.h: byte k of a word
// is row k of a state column, least significant byte first.
#pragma once

#include <cstdint>

namespace crypto {

struct AesTables {
    std::uint8_t P[256];       // P[i] = 3^i; P[255] = 1
    std::uint8_t L[256];       // L[P[i]] = i for i < 255, so L[1] = 0; L[0] unused
    std::uint32_t RC[10];      // round constants 01 02 04 ... 1B 36 in the low byte
    std::uint8_t S[256];       // S-box (FIPS-197 section 5.1.1)
    std::uint8_t Si[256];      // inverse S-box (FIPS-197 section 5.3.2)
    std::uint32_t FT[4][256];  // FT[0][x] = (2s, s, s, 3s), s = S[x]; FT[k] = FT[0] rotl 8k
    std::uint32_t FL[4][256];  // FL[0][x] = S[x]; FL[k] = FL[0] rotl 8k
    std::uint32_t IT[4][256];  // IT[0][x] = (14v, 9v, 13v, 11v), v = Si[x]; IT[k] = IT[0] rotl 8k
    std::uint32_t IL[4][256];  // IL[0][x] = Si[x]; IL[k] = IL[0] rotl 8k
    std::uint32_t uiReady;     // 1 once every table above is filled
};

namespace aes_detail {

// Multiplication by x (FIPS-197 section 4.2.1), kept to 8 bits.
constexpr std::uint8_t Xtime(std::uint8_t a) {
    const unsigned shifted = static_cast<unsigned>(a) << 1;
    return static_cast<std::uint8_t>((a & 0x80u) != 0 ? shifted ^ 0x1Bu : shifted);
}

constexpr std::uint8_t Rotl8(std::uint8_t b, unsigned n) {
    const unsigned v = b;
    return static_cast<std::uint8_t>((v << n) | (v >> (8u - n)));
}

// n in 1..31.
constexpr std::uint32_t Rotl32(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32u - n)); }

// Product through the power and log tables; P and L must already be filled.
constexpr std::uint8_t Mul(const AesTables& t, std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return t.P[(static_cast<unsigned>(t.L[a]) + t.L[b]) % 255u];
}

// Four bytes into a column word, b0 in the least significant position.
constexpr std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return static_cast<std::uint32_t>(b0) | (static_cast<std::uint32_t>(b1) << 8) |
           (static_cast<std::uint32_t>(b2) << 16) | (static_cast<std::uint32_t>(b3) << 24);
}

}  // namespace aes_detail

// Fills every table from the GF(2^8) rules, then sets uiReady to 1. Entries
// not named by the rules (L[0]) are left as they were. Filling the same
// record again writes the same values. Usable at compile time, which is how
// the library's own tables are made.
constexpr void AES_BuildTables(AesTables& tables) {
    using aes_detail::Column;
    using aes_detail::Mul;
    using aes_detail::Rotl32;
    using aes_detail::Rotl8;
    using aes_detail::Xtime;

    // Powers of the generator 3 and their logarithms in one pass. The last
    // pass (i = 255, P[255] = 1) stores L[1] = 255; the logarithm of 1 is 0.
    std::uint8_t p = 1;
    for (unsigned i = 0; i < 256; ++i) {
        tables.P[i] = p;
        tables.L[p] = static_cast<std::uint8_t>(i);
        p = static_cast<std::uint8_t>(p ^ Xtime(p));
    }
    tables.L[1] = 0;

    // Round constants x^(i) (FIPS-197 section 5.2).
    std::uint8_t rc = 1;
    for (unsigned i = 0; i < 10; ++i) {
        tables.RC[i] = rc;
        rc = Xtime(rc);
    }

    // S-box: multiplicative inverse (0 for 0), then the affine transformation
    // of FIPS-197 section 5.1.1.
    for (unsigned x = 0; x < 256; ++x) {
        const std::uint8_t b = x == 0 ? std::uint8_t{0} : tables.P[255u - tables.L[x]];
        const std::uint8_t s = static_cast<std::uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^
                                                         Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63u);
        tables.S[x] = s;
        tables.Si[s] = static_cast<std::uint8_t>(x);
    }

    // Round tables: SubBytes combined with the MixColumns coefficients
    // {02,01,01,03} (FIPS-197 section 5.1.3), and InvSubBytes with the
    // InvMixColumns coefficients {0e,09,0d,0b} (section 5.3.3).
    for (unsigned x = 0; x < 256; ++x) {
        const std::uint8_t s = tables.S[x];
        const std::uint32_t fl = s;
        const std::uint32_t ft = Column(Mul(tables, 2, s), s, s, Mul(tables, 3, s));
        tables.FL[0][x] = fl;
        tables.FT[0][x] = ft;
        for (unsigned k = 1; k < 4; ++k) {
            tables.FL[k][x] = Rotl32(fl, 8 * k);
            tables.FT[k][x] = Rotl32(ft, 8 * k);
        }

        const std::uint8_t v = tables.Si[x];
        const std::uint32_t il = v;
        const std::uint32_t it =
            Column(Mul(tables, 14, v), Mul(tables, 9, v), Mul(tables, 13, v), Mul(tables, 11, v));
        tables.IL[0][x] = il;
        tables.IT[0][x] = it;
        for (unsigned k = 1; k < 4; ++k) {
            tables.IL[k][x] = Rotl32(il, 8 * k);
            tables.IT[k][x] = Rotl32(it, 8 * k);
        }
    }

    tables.uiReady = 1;
}

// The library's tables: constant data computed at compile time by
// AES_BuildTables, so they are complete before any code runs and are safe to
// read from any number of threads.
const AesTables& AES_Tables();

}  // namespace crypto
