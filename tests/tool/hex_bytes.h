// Bytes from the hex text that test tables hold them in ("6742c0...").
#pragma once

#include <cstdint>
#include <string>

#include "framebuild.h"

inline framebuild::Bytes FromHex(const std::string& hex) {
    framebuild::Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}
