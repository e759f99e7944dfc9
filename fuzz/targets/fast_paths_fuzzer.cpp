// Fuzz target of the library's fast paths, beside the entry points (which
// only ever run the path this processor selects): every marker search
// against the plain byte loop and a plain search of the standard library,
// and both AES implementations against each other.
//
// Input: the pattern, then the data to search, then a 2-byte trailer:
//   [0] the pattern: 0-15 the first 1 to 16 body bytes; 16 the H.264 marker,
//       17 the H.265 marker, 18 the emulation-prevention bytes (then the
//       whole body is data)
//   [1] the AES key size: 128, 192 or 256 bits (pick % 3)
// The key and the block are the body's first 48 bytes, zero-padded. The
// data buffer holds exactly the data, so a vector load past it is caught.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aes.h"
#include "aes_ni.h"
#include "aes_portable.h"
#include "buffers.h"
#include "cpu_features.h"
#include "find_pattern.h"
#include "fuzz_check.h"
#include "trailers.h"

namespace {

namespace fz = fuzzsupport;

constexpr std::uint8_t kH264Marker[] = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};
constexpr std::uint8_t kH265Marker[] = {0x00, 0x00, 0x00, 0x01, 0x4E, 0x01, 0xF0};
constexpr std::uint8_t kEmulationPrevention[] = {0x00, 0x00, 0x03};

std::int32_t Reference(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern) {
    const auto found = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    return found == data.end() ? -1 : static_cast<std::int32_t>(found - data.begin());
}

void CheckMarkerSearch(std::span<const std::uint8_t> body, std::uint8_t pick) {
    std::span<const std::uint8_t> pattern;
    std::span<const std::uint8_t> data = body;
    switch (pick % 19) {
        case 16:
            pattern = kH264Marker;
            break;
        case 17:
            pattern = kH265Marker;
            break;
        case 18:
            pattern = kEmulationPrevention;
            break;
        default: {
            const std::size_t length = std::min<std::size_t>(pick % 19 + 1, body.size());
            if (length == 0) return;
            pattern = body.first(length);
            data = body.subspan(length);
            break;
        }
    }
    const fz::ExactBuffer exactData(data, data.size());
    const fz::ExactBuffer exactPattern(pattern, pattern.size());
    const auto dataLen = static_cast<std::int32_t>(data.size());
    const auto patternLen = static_cast<std::int32_t>(pattern.size());

    const std::int32_t plain =
        streamanalyze::FindPatternPlain(exactData.data(), dataLen, exactPattern.data(), patternLen);
    FUZZ_CHECK(plain == Reference(data, pattern));
#if FS_HAVE_X86_KERNELS
    const platform::CpuFeatures cpu = platform::DetectedCpuFeatures();
    if (cpu.sse2) {
        FUZZ_CHECK(streamanalyze::FindPatternSse2(exactData.data(), dataLen, exactPattern.data(),
                                                  patternLen) == plain);
    }
    if (cpu.avx2) {
        FUZZ_CHECK(streamanalyze::FindPatternAvx2(exactData.data(), dataLen, exactPattern.data(),
                                                  patternLen) == plain);
    }
    if (cpu.avx512bw) {
        FUZZ_CHECK(streamanalyze::FindPatternAvx512(exactData.data(), dataLen, exactPattern.data(),
                                                    patternLen) == plain);
    }
#endif
}

// Words of each schedule that key setup fills, by Nk.
std::size_t EncWords(std::uint32_t nk) { return nk == 4 ? 44 : nk == 6 ? 54 : 64; }
std::size_t DecWords(std::uint32_t nk) { return nk == 4 ? 40 : nk == 6 ? 48 : 56; }

void CheckCipher(std::span<const std::uint8_t> body, std::uint8_t pick) {
    std::array<std::uint8_t, 48> material{};
    std::copy_n(body.begin(), std::min(body.size(), material.size()), material.begin());
    const std::uint8_t* const key = material.data();
    const std::uint8_t* const block = material.data() + 32;
    constexpr std::array<std::uint32_t, 3> kKeyBits = {128, 192, 256};
    const std::uint32_t keyBits = kKeyBits[pick % kKeyBits.size()];

    crypto::AesContext table{};
    FUZZ_CHECK(crypto::aes_portable::SetKey(table, key, keyBits));
    std::uint8_t encrypted[16];
    std::uint8_t decrypted[16];
    crypto::aes_portable::EncryptBlock(table, block, encrypted);
    crypto::aes_portable::DecryptBlock(table, encrypted, decrypted);
    FUZZ_CHECK(std::equal(decrypted, decrypted + 16, block));
#if FS_HAVE_X86_KERNELS
    if (!platform::DetectedCpuFeatures().aes) return;
    crypto::AesContext instructions{};
    FUZZ_CHECK(crypto::aes_ni::SetKey(instructions, key, keyBits));
    FUZZ_CHECK(instructions.uiKeyWords == table.uiKeyWords);
    const std::size_t encWords = EncWords(table.uiKeyWords);
    const std::size_t decWords = DecWords(table.uiKeyWords);
    FUZZ_CHECK(std::equal(table.uiEncKey, table.uiEncKey + encWords, instructions.uiEncKey));
    FUZZ_CHECK(std::equal(table.uiDecKey, table.uiDecKey + decWords, instructions.uiDecKey));
    std::uint8_t other[16];
    crypto::aes_ni::EncryptBlock(instructions, block, other);
    FUZZ_CHECK(std::equal(other, other + 16, encrypted));
    crypto::aes_ni::DecryptBlock(instructions, encrypted, other);
    FUZZ_CHECK(std::equal(other, other + 16, block));
    if (keyBits == 128) {
        crypto::aes_ni::EncryptBlock128(key, block, other);
        FUZZ_CHECK(std::equal(other, other + 16, encrypted));
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fz::SplitInput input = fz::SplitTrailer(data, size, 2);
    CheckMarkerSearch(input.body, input.trailer[0]);
    CheckCipher(input.body, input.trailer[1]);
    return 0;
}
