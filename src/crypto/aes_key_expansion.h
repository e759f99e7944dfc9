// The FIPS-197 key expansion (section 5.2), written once for every AES
// implementation of the module; each brings its own SubWord.
#pragma once

#include <cstdint>

namespace crypto {

// Expands the key in w[0..keyWords-1] in whole steps of Nk words, for Nk 4, 6
// and 8 only: it writes w[Nk..43] (Nk 4), w[Nk..53] (Nk 6) or w[Nk..63]
// (Nk 8); the 192- and 256-bit steps run past the last round key. subWord(x)
// applies the S-box to each byte of x. RotWord is a right rotation by 8 bits
// (first key byte in the least significant position, aes.h), and each round
// constant sits in the low byte.
//
// Instantiate it with a closure (or another type of internal linkage): the
// instantiation is then private to its file and compiled with that file's
// instruction-set options, never merged with another file's copy.
template <typename SubWordFn>
void ExpandKeyWords(std::uint32_t keyWords, std::uint32_t* w, SubWordFn subWord) {
    const std::uint32_t steps = keyWords == 4 ? 10u : keyWords == 6 ? 8u : 7u;
    std::uint32_t roundConstant = 1;
    std::uint32_t t = w[keyWords - 1];
    for (std::uint32_t i = 0; i < steps; ++i) {
        t = subWord((t >> 8) | (t << 24)) ^ roundConstant;
        roundConstant =
            ((roundConstant << 1) ^ ((roundConstant & 0x80u) != 0 ? 0x1Bu : 0u)) & 0xFFu;
        for (std::uint32_t j = 0; j < keyWords; ++j) {
            // The fifth word of a 256-bit step takes SubWord alone.
            if (keyWords == 8 && j == 4) {
                t = subWord(t) ^ w[keyWords * i + j];
            } else {
                t ^= w[keyWords * i + j];
            }
            w[keyWords * i + keyWords + j] = t;
        }
    }
}

}  // namespace crypto
