// Helpers shared by the cipher tests: hex test vectors, blocks, and contexts
// pre-filled to show which words key setup writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aes.h"

namespace aestest {

using Block = std::array<std::uint8_t, 16>;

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
