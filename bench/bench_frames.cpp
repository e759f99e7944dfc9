/*
 * Builds the benchmark inputs on first use and hands out references to them, so later calls cost
 * nothing and callers share the same bytes. The two large frames come from fixed seeds, pass
 * through FrameOf's marker check and only then get their header. The encrypted set is built apart
 * from them and pairs each frame with its key.
 */
#include "bench_frames.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "find_pattern.h"
#include "framebuild.h"
#include "framescope.h"

namespace fsbench {
namespace {

constexpr std::size_t kDataLen = SA_FRAME_MAX_LEN - SA_FRAME_HEADER_SIZE;

// A start code and an IDR slice header, as frame data begins.
Bytes SliceStart() { return {0x00, 0x00, 0x00, 0x01, 0x65}; }

// A hit throws out of the caller's static initialiser, so no benchmark receives a frame in which
// the search would stop early.
Bytes FrameOf(const Bytes& data) {
    if (streamanalyze::FindPatternPlain(data.data(), static_cast<std::int32_t>(data.size()),
                                        kH264Marker.data(),
                                        static_cast<std::int32_t>(kH264Marker.size())) >= 0) {
        throw std::logic_error("benchmark frame holds a marker");
    }
    return framebuild::MakeFrame(data);
}

}  // namespace

const Bytes& RandomFrame() {
    static const Bytes frame = [] {
        std::mt19937 rng(2024);
        Bytes data = SliceStart();
        while (data.size() < kDataLen) {
            auto b = static_cast<std::uint8_t>(rng());
            // A drawn 0xA5 becomes 0xA6, so a memchr for 0xA5 has to run to the end.
            data.push_back(b == kAbsentByte ? std::uint8_t{kAbsentByte + 1} : b);
        }
        return FrameOf(data);
    }();
    return frame;
}

const Bytes& NearMissFrame() {
    static const Bytes frame = [] {
        const Bytes nearMiss4 = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF1};
        const Bytes nearMiss3 = {0x00, 0x00, 0x01, 0x06, 0xF0};
        std::mt19937 rng(2025);
        Bytes data = SliceStart();
        while (data.size() < kDataLen) {
            data.insert(data.end(), rng() % 48, 0x00);
            // Without a nonzero byte here, a zero run followed by nearMiss3 would read 00 00 00 01
            // 06 F0, the marker itself.
            data.push_back(static_cast<std::uint8_t>(1 + rng() % 255));  // ends the run
            const Bytes& token = rng() % 2 == 0 ? nearMiss4 : nearMiss3;
            data.insert(data.end(), token.begin(), token.end());
        }
        // A pass adds 6 to 54 bytes and can overshoot, so the tail is cut to the exact size.
        data.resize(kDataLen);
        return FrameOf(data);
    }();
    return frame;
}

const std::vector<EncryptedFrame>& EncryptedFrames() {
    static const std::vector<EncryptedFrame> frames = [] {
        std::mt19937 rng(2026);
        std::vector<EncryptedFrame> out;
        for (std::uint32_t i = 0; i < 64; ++i) {
            EncryptedFrame e;
            e.key.resize(16);
            for (std::uint8_t& b : e.key) b = static_cast<std::uint8_t>(1 + rng() % 255);
            framebuild::FrameOptions options;
            options.frameId = 0x10000 + i * 7919;
            e.frame = framebuild::MakeFrame(
                framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, 200), options);
            framebuild::EncryptFrame(e.frame, e.key);
            out.push_back(std::move(e));
        }
        return out;
    }();
    return frames;
}

}  // namespace fsbench
