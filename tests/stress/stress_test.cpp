// All four exports from 16 threads at once, from the first call of the
// process on: valid and invalid frames of every kind, each call checked
// against the result its frame kind must get, and every failure report
// checked to have come whole, never interleaved with another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "fixture_manifest.h"
#include "framebuild.h"
#include "framescope.h"
#include "reports.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;

constexpr int kThreads = 16;
// Must stay at or below 100000, the spacing between the threads' id ranges, or two threads would
// pass the same iId.
constexpr int kCallsPerThread = 2000;

// What one export must answer for one frame; `applies` false where the call
// does not fit the kind (a stated length that SA_GetStreamInfo cannot take).
struct Outcome {
    bool applies = true;
    std::int32_t code = SA_OK;
    // Empty optional and empty string differ: nullopt expects no report at all, "" expects one
    // report whose message is empty.
    std::optional<std::string> report;  // the one report's message, if any
};

// One frame with its call arguments and the result expected from each export. MakeCases builds the
// cases before the threads start; afterwards all threads read them without a lock, so nothing may
// change them then.
struct FrameCase {
    std::string name;
    Bytes frame;
    // Kept apart from frame.size() so that a case can state 0 or a length that ends early while
    // the buffer stays whole.
    std::int32_t statedLen = 0;
    std::int32_t codec = SA_VIDEO_H264;
    // Left empty where the case needs no particular key; RunCall then passes the single byte 'k'.
    Bytes key;

    // SA_GetUserDataInfoEx, all types, with a callback.
    Outcome all;
    // Compared only when all.code is SA_OK; after a failure RunCall expects no callback at all.
    int notifications = 0;
    std::uint32_t allTime = 0;  // the stored time's count, 0 for none
    // SA_GetUserDataInfo, time query.
    Outcome time;
    std::uint32_t timeSeconds = 0;
    // SA_GetStreamInfo.
    Outcome streamInfo;
    std::uint32_t streamTime = 0;
    // SA_DecryptOneFrame.
    Outcome decrypt;
    Bytes decrypted;  // the frame after a successful decryption
};

// Reads the four little-endian bytes at offset 16, so the frame must hold at least 20 bytes. This
// is the time SA_GetStreamInfo must give when it finds no time item.
std::uint32_t HeaderTime(const Bytes& frame) { return byteorder::LoadLe32(frame.data() + 16); }

// What the items of a container give an all-types query with a callback
// and an outputs record that keeps every output.
void ExpectItems(FrameCase& c, const std::vector<framebuild::Item>& items) {
    // Counts add up over the items, while a later time item replaces an earlier one. A 0xFED3, a
    // 0x0001 and a 0xFED5 whose first word is 3 give 1 + 1 + 3 = 5 notifications.
    for (const framebuild::Item& item : items) {
        switch (item.tag) {
            case 0xFED3:
                c.allTime = byteorder::LoadLe32(item.data.data());
                ++c.notifications;
                break;
            case 0x0001:
            case 0xFEDA:
            case 0xFED9:
                ++c.notifications;
                break;
            case 0xFED5:
                // This item brings one notification for each element, and its data opens with the
                // element count as a little-endian word.
                c.notifications += static_cast<int>(byteorder::LoadLe32(item.data.data()));
                break;
            default:
                break;
        }
    }
}

// Derives the header values from the id, so frames with different ids differ: id 4 gives absTime
// 1004 and frameType 1.
framebuild::FrameOptions Options(std::uint32_t frameId) {
    framebuild::FrameOptions options;
    options.frameId = frameId;
    options.absTime = 1000 + frameId;
    options.frameType = static_cast<std::uint8_t>(frameId % 3);
    return options;
}

bool HasMarker(const Bytes& frame) {
    // The search begins after the 32-byte header, whose own bytes may hold this pattern. A frame
    // shorter than 32 bytes must not be passed in.
    const std::array<std::uint8_t, 4> startCode = {0, 0, 0, 1};
    return std::search(frame.begin() + 32, frame.end(), startCode.begin(), startCode.end()) !=
           frame.end();
}

std::vector<FrameCase> MakeCases() {
    std::vector<FrameCase> cases;
    const Outcome parseFails{true, SA_ERR_USERDATA_PARSE, std::nullopt};
    const Outcome notEncrypted{true, SA_DECRYPT_ERR_NOT_ENCRYPTED, std::nullopt};

    // Real encoder frames with user data, in both codecs' forms.
    for (const char* name : {"h264_userdata", "h265_userdata"}) {
        // h264_userdata has to be loaded first and have an access unit, because cases.front() is
        // later taken as the H.264 model for the damaged frames.
        const framebuild::Fixture fixture = framebuild::LoadFixture(name);
        const bool h264 = fixture.manifest.codec == Codec::H264;
        for (std::size_t i = 0; i < fixture.manifest.accessUnits.size(); ++i) {
            FrameCase c;
            c.name = std::string(name) + "_au" + std::to_string(i);
            c.frame = framebuild::MakeFrame(fixture.AccessUnitBytes(i),
                                            Options(static_cast<std::uint32_t>(cases.size())));
            c.statedLen = static_cast<std::int32_t>(c.frame.size());
            c.codec = h264 ? SA_VIDEO_H264 : SA_VIDEO_H265;
            ExpectItems(c, fixture.manifest.accessUnits[i].items);
            // Only the all-types call is given the codec. The time query has no such argument and
            // must fail on the H.265 frames, while SA_GetStreamInfo succeeds there with the
            // header's time.
            c.timeSeconds = h264 ? c.allTime : 0;
            c.time = h264 ? Outcome{} : parseFails;
            c.streamTime = h264 && c.allTime != 0 ? c.allTime : HeaderTime(c.frame);
            c.decrypt = notEncrypted;
            cases.push_back(c);
        }
    }
    // A copy, not a reference: the push_back calls below may reallocate the vector and leave a
    // reference dangling.
    const FrameCase h264 = cases.front();

    // Random data without a start code, behind a valid header.
    std::mt19937 random(20240601);
    for (int i = 0; i < 4; ++i) {
        // The four sizes are 100, 800, 1500 and 2200 bytes.
        Bytes data(static_cast<std::size_t>(100 + 700 * i));
        // Values run from 1 to 255. Without a zero byte no start code can arise, so the parse
        // failure expected below is certain and not a matter of luck.
        for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(1 + random() % 255);
        FrameCase c;
        c.name = "random_" + std::to_string(i);
        c.frame = framebuild::MakeFrame(data, Options(static_cast<std::uint32_t>(cases.size())));
        c.statedLen = static_cast<std::int32_t>(c.frame.size());
        c.all = parseFails;
        c.time = parseFails;
        c.streamTime = HeaderTime(c.frame);
        c.decrypt = notEncrypted;
        cases.push_back(c);
    }

    // Encrypted frames, with the right key and with a wrong one.
    for (int wrongKey = 0; wrongKey < 2; ++wrongKey) {
        FrameCase c;
        c.name = wrongKey != 0 ? "encrypted_wrong_key" : "encrypted";
        c.key = {'k', 'e', 'y', static_cast<std::uint8_t>('0' + wrongKey)};
        auto frameId = static_cast<std::uint32_t>(cases.size());
        // Encrypted bytes can contain a start code by chance, which would undermine the expected
        // parse failure. Such a frame is dropped and built again with the next frame id.
        do {
            c.decrypted = framebuild::MakeFrame(framebuild::MakeAccessUnit(Codec::H264, {}, 300),
                                                Options(frameId++));
            // EncryptFrame works in place, so the plain frame stays behind in c.decrypted as the
            // expected result.
            c.frame = c.decrypted;
            framebuild::EncryptFrame(c.frame, c.key);
        } while (HasMarker(c.frame));
        // The header keeps its encrypted flag after decryption.
        std::copy_n(c.frame.begin(), 32, c.decrypted.begin());
        c.statedLen = static_cast<std::int32_t>(c.frame.size());
        c.all = parseFails;
        c.time = parseFails;
        c.streamTime = HeaderTime(c.frame);
        if (wrongKey != 0) {
            // Changed only after encryption: the frame was encrypted with "key1" and the call gets
            // "key!".
            c.key.back() = '!';
            c.decrypt = {true, SA_DECRYPT_ERR_FAILED, "video_AES_CTR fail!"};
        }
        cases.push_back(c);
    }

    // A header that fails validation.
    FrameCase badHeader = h264;
    badHeader.name = "bad_header";
    // Raising the word at offset 4 by one is enough to make the header invalid; the rest of the
    // frame stays intact.
    byteorder::StoreLe32(badHeader.frame.data() + 4,
                         byteorder::LoadLe32(h264.frame.data() + 4) + 1);
    badHeader.all = {true, SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"};
    badHeader.time = badHeader.all;
    // SA_GetStreamInfo answers a bad header with a code of its own and no report, unlike the other
    // three exports.
    badHeader.streamInfo = {true, SA_STREAMINFO_ERR_FRAME_HEADER, std::nullopt};
    badHeader.decrypt = badHeader.all;
    cases.push_back(badHeader);

    // A frame length of 0.
    FrameCase empty = h264;
    empty.name = "zero_length";
    empty.statedLen = 0;
    empty.all = {true, SA_ERR_FRAME_LEN, "_iFrameLen <= 0"};
    empty.time = empty.all;
    // RunCall never hands statedLen to SA_GetStreamInfo, so that call would see the whole, valid
    // frame.
    empty.streamInfo.applies = false;
    empty.decrypt = empty.all;
    cases.push_back(empty);

    // A stated length that ends inside the user-data SEI.
    const framebuild::Fixture fixture = framebuild::LoadFixture("h264_userdata");
    const framebuild::ManifestAccessUnit& unit = fixture.manifest.accessUnits.front();
    FrameCase cut = h264;
    cut.name = "cut_inside_sei";
    // Header, offset of the SEI in the access unit, then half the SEI: with offset 10 and length
    // 40 the cut falls at 32 + 10 + 20 = 62. The decrypt outcome stays "not encrypted", as the
    // header is still complete.
    cut.statedLen = static_cast<std::int32_t>(32 + unit.seiOffset + unit.seiLength / 2);
    cut.all = parseFails;
    cut.time = parseFails;
    cut.streamInfo.applies = false;
    cases.push_back(cut);

    // A codec type the parser does not know: one report with an empty message.
    FrameCase badCodec = h264;
    badCodec.name = "unknown_codec";
    badCodec.codec = 0;
    // The other three outcomes stay those of the H.264 model, since those calls take no codec.
    badCodec.all = {true, SA_ERR_USERDATA_PARSE, ""};
    cases.push_back(badCodec);
    return cases;
}

// What the callback saw during one call. It lives on the stack of the calling thread and reaches
// CountItem through pUser, so calls on different threads share nothing.
struct CallbackSeen {
    std::thread::id thread;
    std::int32_t iId = 0;
    int calls = 0;
    bool wrongThread = false;
    bool wrongId = false;
};

void FS_CALL CountItem(std::int32_t iId, std::int32_t, const std::uint8_t*, std::int32_t,
                       const tInfo*, void* pUser) {
    auto* seen = static_cast<CallbackSeen*>(pUser);
    // Only records; RunCall judges the result once the export has returned.
    ++seen->calls;
    if (std::this_thread::get_id() != seen->thread) seen->wrongThread = true;
    if (iId != seen->iId) seen->wrongId = true;
}

// One call of one export on a private copy of the frame; "" when the result
// was right, else what was wrong.
std::string RunCall(const FrameCase& c, int exportIndex, std::int32_t iId) {
    // SA_DecryptOneFrame changes the buffer in place, and the cases are shared by all threads.
    Bytes frame = c.frame;
    switch (exportIndex) {
        case 0: {
            // Zeroed so that the time reads 0 when the call fails or the frame has no time item,
            // which the check below relies on.
            std::vector<std::uint8_t> record(sizeof(tUserDataAll), 0);
            byteorder::StoreLe32(
                record.data() + offsetof(tUserDataAll, stLpr) + offsetof(tLpr, iSize),
                SA_LPR_SLOT_SIZE);
            CallbackSeen seen;
            seen.thread = std::this_thread::get_id();
            seen.iId = iId;
            InParam param{};
            param.iSize = sizeof(InParam);
            param.iType = GET_USERDATA_INFO_ALL;
            param.pucFrameBuf = frame.data();
            param.iFrameLen = c.statedLen;
            param.iVideoType = c.codec;
            param.iId = iId;
            param.pfnNotify = CountItem;
            param.pUser = &seen;
            const std::int32_t code = SA_GetUserDataInfoEx(
                &param, param.iSize, record.data(), static_cast<std::int32_t>(record.size()));
            if (code != c.all.code) return "all types: code " + std::to_string(code);
            if (seen.wrongThread || seen.wrongId) return "all types: callback thread or id";
            const int expectedCalls = c.all.code == SA_OK ? c.notifications : 0;
            if (seen.calls != expectedCalls)
                return "all types: " + std::to_string(seen.calls) + " calls";
            // The offset is taken within tTime alone, which works because the time record stands
            // first in tUserDataAll.
            if (byteorder::LoadLe32(record.data() + offsetof(tTime, uiTime)) !=
                (code == SA_OK ? c.allTime : 0)) {
                return "all types: stored time";
            }
            return "";
        }
        case 1: {
            std::uint8_t time[sizeof(tTime)] = {};
            const std::int32_t code = SA_GetUserDataInfo(GET_USERDATA_INFO_TIME, frame.data(),
                                                         c.statedLen, time, sizeof time);
            if (code != c.time.code) return "time: code " + std::to_string(code);
            if (byteorder::LoadLe32(time + offsetof(tTime, uiTime)) !=
                (code == SA_OK ? c.timeSeconds : 0)) {
                return "time: count";
            }
            return "";
        }
        case 2: {
            // The 0x1234 must come back in uiWord0, which shows that the record was filled from
            // this stream header.
            const Bytes streamHeader = framebuild::MakeStreamHeader(0x1234, 5, 0xFFFF);
            std::uint8_t info[sizeof(tStreamInfo)] = {};
            const std::int32_t code =
                SA_GetStreamInfo(streamHeader.data(), 88, frame.data(), 0, info, sizeof info);
            if (code != c.streamInfo.code) return "stream info: code " + std::to_string(code);
            if (code == SA_OK &&
                (byteorder::LoadLe32(info + offsetof(tStreamInfo, uiAbsTime)) != c.streamTime ||
                 byteorder::LoadLe32(info + offsetof(tStreamInfo, uiWord0)) != 0x1234)) {
                return "stream info: record";
            }
            return "";
        }
        default: {
            const Bytes key = c.key.empty() ? Bytes{'k'} : c.key;
            const std::int32_t code = SA_DecryptOneFrame(frame.data(), c.statedLen, key.data(),
                                                         static_cast<std::int32_t>(key.size()));
            if (code != c.decrypt.code) return "decrypt: code " + std::to_string(code);
            // A failed call, a wrong key included, must leave the frame exactly as it was passed
            // in.
            if (frame != (code == SA_OK ? c.decrypted : c.frame)) return "decrypt: frame bytes";
            return "";
        }
    }
}

// The index must mean the same export here as in RunCall's switch. The returned reference points
// into c and lives no longer than c does.
const Outcome& OutcomeOf(const FrameCase& c, int exportIndex) {
    switch (exportIndex) {
        case 0:
            return c.all;
        case 1:
            return c.time;
        case 2:
            return c.streamInfo;
        default:
            return c.decrypt;
    }
}

TEST(AllExportsStress, SixteenThreadsFromColdStart) {
    // Everything is prepared without a call into the library, so that the
    // process's first calls are the threads' own, all released at once.
    const std::vector<FrameCase> cases = MakeCases();
    fstest::ResetReports();

    // The count must equal the number of threads started: with fewer arrivals, every thread would
    // wait forever.
    std::latch start(kThreads);
    std::mutex resultsGuard;
    std::vector<std::string> failures;
    std::map<std::string, int> expectedReports;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own fixed seed (1, 7920, 15839 and so on), so its sequence of
            // calls repeats from run to run; only the interleaving varies.
            std::mt19937 random(static_cast<std::uint32_t>(t) * 7919u + 1u);
            // Results gather per thread and are merged once after the loop. A lock taken at each
            // call would hold the threads apart and weaken the stress.
            std::vector<std::string> mine;
            std::map<std::string, int> myReports;
            start.arrive_and_wait();
            for (int i = 0; i < kCallsPerThread; ++i) {
                const FrameCase& c = cases[random() % cases.size()];
                int exportIndex = static_cast<int>(random() % 4);
                // Export 0 applies to every case. The switch has to come before both the call and
                // the report lookup, so that the two speak of the same export.
                if (!OutcomeOf(c, exportIndex).applies) exportIndex = 0;
                // Ids are unique across the run: call 17 of thread 3 gets 300017. A callback
                // delivered to the wrong call therefore shows up as a wrong id.
                const std::string wrong = RunCall(c, exportIndex, t * 100000 + i);
                if (!wrong.empty()) mine.push_back(c.name + ": " + wrong);
                if (const std::optional<std::string>& report = OutcomeOf(c, exportIndex).report) {
                    ++myReports[*report];
                }
            }
            std::lock_guard<std::mutex> guard(resultsGuard);
            failures.insert(failures.end(), mine.begin(), mine.end());
            for (const auto& [message, count] : myReports) expectedReports[message] += count;
        });
    }
    // After the joins, failures and expectedReports can be read without the lock.
    for (std::thread& thread : threads) thread.join();

    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " wrong results, first: " << failures.front();
    const fstest::RecordedReports recorded = fstest::TakeReports();
    EXPECT_TRUE(recorded.wellFormed) << recorded.problem;
    std::map<std::string, int> reports;
    // Reports are compared as counts per message, because their order depends on how the threads
    // interleaved. A lost, doubled or garbled report changes a count.
    for (const fstest::Report& report : recorded.reports) ++reports[report.message];
    EXPECT_EQ(reports, expectedReports);
}

}  // namespace
