// SA_DecryptOneFrame against the same work written with OpenSSL's EVP
// interface: the cipher fetched once and the context reused, a new AES-128
// key for every frame, one ECB block of keystream, the start-code test and
// 64 bytes combined. Both restore the encrypted bytes before each frame.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>

#include "bench_frames.h"
#include "framescope.h"

namespace fsbench {
namespace {

// Each subject works through the frames in turn on a copy of its own.
struct Workbench {
    const std::vector<EncryptedFrame>& frames = EncryptedFrames();
    std::vector<Bytes> copies;
    std::size_t next = 0;

    Workbench() {
        for (const EncryptedFrame& e : frames) copies.push_back(e.frame);
    }
    // The next frame, its encrypted bytes put back.
    std::size_t Next() {
        const std::size_t k = next;
        next = (next + 1) % frames.size();
        std::memcpy(copies[k].data() + SA_FRAME_HEADER_SIZE,
                    frames[k].frame.data() + SA_FRAME_HEADER_SIZE, SA_ENCRYPTED_DATA_SIZE);
        return k;
    }
};

void DecryptFrame(benchmark::State& state) {
    Workbench bench;
    for (auto _ : state) {
        const std::size_t k = bench.Next();
        Bytes& frame = bench.copies[k];
        const std::int32_t result = SA_DecryptOneFrame(
            frame.data(), static_cast<std::int32_t>(frame.size()), bench.frames[k].key.data(), 16);
        benchmark::DoNotOptimize(result);
        if (result != SA_OK) state.SkipWithError("decryption refused");
    }
}

void DecryptFrameOpenSsl(benchmark::State& state) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (cipher == nullptr || ctx == nullptr ||
        EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        state.SkipWithError("OpenSSL has no AES-128-ECB");
    }
    static const std::uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};
    Workbench bench;
    for (auto _ : state) {
        const std::size_t k = bench.Next();
        std::uint8_t* frame = bench.copies[k].data();
        std::uint8_t* data = frame + SA_FRAME_HEADER_SIZE;
        std::uint8_t counter[16] = {};
        std::memcpy(counter, frame + 12, 4);  // uiFrameId, little-endian as it stands
        std::uint8_t keystream[16];
        int written = 0;
        if (EVP_EncryptInit_ex2(ctx, nullptr, bench.frames[k].key.data(), nullptr, nullptr) != 1 ||
            EVP_EncryptUpdate(ctx, keystream, &written, counter, 16) != 1 || written != 16) {
            state.SkipWithError("OpenSSL refused the block");
            break;
        }
        bool startCode = true;
        for (int i = 0; i < 4; ++i) startCode &= (data[i] ^ keystream[i]) == kStartCode[i];
        if (startCode) {
            for (int i = 0; i < SA_ENCRYPTED_DATA_SIZE; ++i) data[i] ^= keystream[i % 16];
        }
        benchmark::DoNotOptimize(startCode);
        if (!startCode) state.SkipWithError("wrong keystream");
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

BENCHMARK(DecryptFrame)->Name("decrypt_frame/framescope");
BENCHMARK(DecryptFrameOpenSsl)->Name("decrypt_frame/openssl_evp");

}  // namespace
}  // namespace fsbench
