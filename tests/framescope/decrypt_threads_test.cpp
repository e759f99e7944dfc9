// Many threads decrypting at once from the first decryption of the process
// on, half of them failing and reporting: every frame must come out right
// and no report may mix with another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "framebuild.h"
#include "framescope.h"
#include "reports.h"

namespace {

using framebuild::Bytes;

TEST(DecryptOneFrameThreads, ConcurrentFirstUse) {
    constexpr int kThreads = 16;
    constexpr int kFramesPerThread = 300;
    // Frames are prepared before the threads start, so the first cipher use
    // in the library happens inside the threads, all at once.
    std::vector<std::vector<Bytes>> plain(kThreads), encrypted(kThreads);
    std::vector<Bytes> keys;
    for (int t = 0; t < kThreads; ++t) {
        keys.push_back(Bytes{static_cast<std::uint8_t>('a' + t), 'k', 'e', 'y'});
        for (int i = 0; i < kFramesPerThread; ++i) {
            framebuild::FrameOptions options;
            options.frameId = static_cast<std::uint32_t>(t * 100000 + i);
            const Bytes data = framebuild::MakeAccessUnit(framebuild::Codec::H264, {},
                                                          static_cast<std::size_t>(60 + i % 7));
            plain[t].push_back(framebuild::MakeFrame(data, options));
            encrypted[t].push_back(plain[t].back());
            framebuild::EncryptFrame(encrypted[t].back(), keys.back());
        }
    }
    fstest::ResetReports();

    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads first try a wrong key (a report each), then the right one.
            Bytes wrongKey = keys[static_cast<std::size_t>(t)];
            wrongKey.push_back('!');
            for (int i = 0; i < kFramesPerThread; ++i) {
                Bytes& frame = encrypted[t][static_cast<std::size_t>(i)];
                const std::int32_t len = static_cast<std::int32_t>(frame.size());
                if (t % 2 == 1 && SA_DecryptOneFrame(frame.data(), len, wrongKey.data(),
                                                     static_cast<std::int32_t>(wrongKey.size())) !=
                                      SA_DECRYPT_ERR_FAILED) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
                const Bytes& key = keys[static_cast<std::size_t>(t)];
                if (SA_DecryptOneFrame(frame.data(), len, key.data(),
                                       static_cast<std::int32_t>(key.size())) != SA_OK ||
                    !std::equal(frame.begin() + 32, frame.end(),
                                plain[t][static_cast<std::size_t>(i)].begin() + 32)) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
    const fstest::RecordedReports recorded = fstest::TakeReports();
    EXPECT_TRUE(recorded.wellFormed) << recorded.problem;
    EXPECT_EQ(recorded.reports.size(), static_cast<std::size_t>(kThreads / 2 * kFramesPerThread));
    EXPECT_TRUE(
        std::all_of(recorded.reports.begin(), recorded.reports.end(),
                    [](const fstest::Report& r) { return r.message == "video_AES_CTR fail!"; }));
}

}  // namespace
