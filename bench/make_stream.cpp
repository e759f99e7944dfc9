// Writes a stream file of a given size that looks like a camera recording,
// for timing the tool on big files: 25 frames a second, mostly frames of
// tens of KB with an IDR frame of 100-300 KB every second, random
// (compressed-looking) slice data, a user-data SEI in every frame (the
// time item, often an outputs item or an opaque one), every fourth frame
// encrypted. With FRAME_BYTES, every frame is about that size instead (a
// 720p camera at a few Mbit/s makes frames of about 6 KB).
//
//   framescope_make_stream OUT MIB [FRAME_BYTES]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "framebuild.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using framebuild::Item;

constexpr std::uint32_t kStartSeconds = 1700000000;
constexpr unsigned kFps = 25;

// Slice bytes as an encoder leaves them: random, escaped so that no start
// code appears inside.
Bytes SliceData(std::mt19937& rng, std::size_t size) {
    Bytes raw(size);
    for (std::uint8_t& b : raw) b = static_cast<std::uint8_t>(rng());
    Bytes escaped = framebuild::Escape(raw);
    escaped.push_back(0x80);  // trailing bits: the slice never ends in zeros
    return escaped;
}

// `frameBytes` 0: the sizes of a camera's large frames.
Bytes Frame(std::mt19937& rng, std::uint32_t index, std::size_t frameBytes) {
    const bool idr = index % kFps == 0;
    std::size_t sliceSize = idr ? 100000 + rng() % 200000 : 10000 + rng() % 50000;
    if (frameBytes > 0) sliceSize = frameBytes - frameBytes / 8 + rng() % (frameBytes / 4 + 1);
    const std::uint32_t seconds = kStartSeconds + index / kFps;
    std::vector<Item> items = {{0xFED3, framebuild::TimeItemData(seconds)}};
    if (index % 5 == 0) {
        const std::vector<Bytes> outputs = {Bytes(12, static_cast<std::uint8_t>('A' + index % 26))};
        items.push_back({0xFED5, framebuild::OutputsItemData(1, outputs)});
    }
    if (index % 7 == 0) items.push_back({0xFEDA, Bytes(48, static_cast<std::uint8_t>(index))});

    Bytes data = framebuild::MakeAccessUnit(
        Codec::H264, framebuild::MakeUserDataSei(Codec::H264, framebuild::MakeContainer(items)), 0);
    const Bytes slice = SliceData(rng, sliceSize);
    data.insert(data.end(), slice.begin(), slice.end());

    framebuild::FrameOptions options;
    options.frameType = idr ? 1 : 2;
    options.frameId = index;
    options.absTime = seconds;
    Bytes frame = framebuild::MakeFrame(data, options);
    if (index % 4 == 1) {
        static const Bytes kKey = {'b', 'e', 'n', 'c', 'h', '-', 'k', 'e', 'y'};
        framebuild::EncryptFrame(frame, kKey);
    }
    return frame;
}

bool WriteAll(std::FILE* out, const Bytes& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT MIB [FRAME_BYTES]\n", argv[0]);
        return 2;
    }
    const unsigned long long target = std::strtoull(argv[2], nullptr, 10) << 20;
    const std::size_t frameBytes = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937 rng(2027);
    bool ok = WriteAll(out, framebuild::MakeStreamHeader(1, 21, kFps));
    unsigned long long written = 88;
    for (std::uint32_t index = 0; ok && written < target; ++index) {
        const Bytes frame = Frame(rng, index, frameBytes);
        ok = WriteAll(out, frame);
        written += frame.size();
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
