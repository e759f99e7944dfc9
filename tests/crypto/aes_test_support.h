// Helpers shared by the cipher tests: the FIPS-197 example vectors, hex,
// blocks, and contexts pre-filled to show which words key setup writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aes.h"

namespace aestest {

using Block = std::array<std::uint8_t, 16>;

// FIPS-197 Appendix C: the example vectors of C.1 (AES-128), C.2 (AES-192)
// and C.3 (AES-256), all with plaintext 00112233445566778899aabbccddeeff.
struct BlockVector {
    const char* name;
    std::uint32_t keyBits;
    const char* key;
    const char* ciphertext;
};
inline constexpr const char* kAppendixCPlaintext = "00112233445566778899aabbccddeeff";
inline constexpr BlockVector kAppendixC[] = {
    {"C1_AES128", 128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C2_AES192", 192, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C3_AES256", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline Block ToBlock(const std::vector<std::uint8_t>& bytes) {
    Block block{};
    std::memcpy(block.data(), bytes.data(), block.size());
    return block;
}

// A context with every byte set to fill.
inline crypto::AesContext FilledContext(std::uint8_t fill) {
    crypto::AesContext context;
    std::memset(&context, fill, sizeof context);
    return context;
}

}  // namespace aestest
