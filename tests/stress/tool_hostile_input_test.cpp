// The built tool on hostile stream files: a stream cut short at every byte
// (info, info with a key, extract), and two million tiny frames. Each run ends with exit status 0
// for a whole stream or 1 and one message naming an offset for a damaged one, within the test's
// time limit and, where the host can tell, in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "framebuild.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tooltest {
namespace {

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stream of three different frames, and the offsets where a frame ends.
struct SmallStream {
    Bytes bytes;
    std::set<std::size_t> frameEnds;
};

SmallStream MakeSmallStream() {
    SmallStream stream;
    stream.bytes = framebuild::MakeStreamHeader(1, 21, 25);
    stream.frameEnds.insert(stream.bytes.size());
    framebuild::FrameOptions withBlocks;
    withBlocks.frameId = 1;
    withBlocks.blockNumA = 1;
    withBlocks.blockSize = 8;
    const Bytes sei = framebuild::MakeUserDataSei(
        framebuild::Codec::H264,
        framebuild::MakeContainer(
            {{0xFED3, framebuild::TimeItemData(86400)}, {0x0001, {1, 2, 3}}}));
    Bytes encrypted =
        framebuild::MakeFrame(framebuild::MakeAccessUnit(framebuild::Codec::H264, {}, 70));
    framebuild::EncryptFrame(encrypted, Bytes{'k', 'e', 'y'});
    for (const Bytes& frame :
         {framebuild::MakeFrame(framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, 8),
                                withBlocks),
          encrypted, framebuild::MakeFrame({})}) {
        stream.bytes = Join(stream.bytes, frame);
        stream.frameEnds.insert(stream.bytes.size());
    }
    return stream;
}

// "framescope: FILE: offset N: ..." on one line, with N at most `limit`.
::testing::AssertionResult NamesOffsetWithin(const std::string& err, const std::string& file,
                                             std::size_t limit) {
    const std::string prefix = "framescope: " + file + ": offset ";
    if (err.rfind(prefix, 0) != 0 || err.find('\n') != err.size() - 1) {
        return ::testing::AssertionFailure() << "message: " << err;
    }
    const std::size_t offset = std::stoull(err.substr(prefix.size()));
    if (offset > limit)
        return ::testing::AssertionFailure() << "offset " << offset << " past " << limit;
    return ::testing::AssertionSuccess();
}

TEST(ToolOnHostileStreams, CutShortAtEveryByte) {
    const SmallStream stream = MakeSmallStream();
    const fs::path dir = WorkDir("hostile_cut");
    const fs::path file = dir / "cut.fss";
#ifdef _WIN32
    const std::size_t step = 7;  // each run starts a Windows process under Wine
#else
    const std::size_t step = 1;
#endif
    const fs::path key = dir / "key";
    WriteText(key, "key\n");
    const std::string out = (dir / "out.es").string();
    for (std::size_t length = 0; length <= stream.bytes.size(); length += step) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        WriteBytes(file, Bytes(stream.bytes.begin(), stream.bytes.begin() + length));
        // info as it is and with the key (the encrypted frame decrypted in
        // memory), and extract, which decrypts it too.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", file.string()},
              {"info", file.string(), "--key-file", key.string(), "--json"},
              {"extract", file.string(), "-o", out, "--force", "--key-file", key.string()}}) {
            SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
            const RunResult run = RunTool(args);
            if (stream.frameEnds.count(length) != 0) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_TRUE(NamesOffsetWithin(run.err, file.string(), length));
            }
        }
    }
}

// The same cuts read with --resync: past the stream header every run ends
// with 0 or 4, and the frames read and the ranges skipped tile the file up
// to the cut exactly. (The header-only frame is no video frame, so it is
// skipped too.) report writes its page of the same reading.
TEST(ToolOnHostileStreams, CutShortAtEveryByteWithResync) {
    const SmallStream stream = MakeSmallStream();
    const fs::path dir = WorkDir("hostile_cut_resync");
    const fs::path file = dir / "cut.fss";
#ifdef _WIN32
    const std::size_t step = 13;  // two Windows processes a cut, under Wine
#else
    const std::size_t step = 1;
#endif
    const std::string page = (dir / "page.html").string();
    for (std::size_t length = 0; length <= stream.bytes.size(); length += step) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        WriteBytes(file, Bytes(stream.bytes.begin(), stream.bytes.begin() + length));
        const RunResult info = RunTool({"info", file.string(), "--resync", "--json"});
        const RunResult report =
            RunTool({"report", file.string(), "-o", page, "--force", "--resync"});
        if (length < 88) {
            EXPECT_EQ(info.status, 1);
            EXPECT_EQ(report.status, 1);
            continue;
        }
        ASSERT_TRUE(info.status == 0 || info.status == 4) << info.err;
        EXPECT_EQ(report.status, info.status) << report.err;
        const nlohmann::json doc = nlohmann::json::parse(info.out);
        std::uint64_t covered = 88;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
        for (const auto& frame : doc["frames"]) {
            pieces.emplace_back(frame["offset"].get<std::uint64_t>(),
                                frame["frame_len"].get<std::uint64_t>());
        }
        for (const auto& range : doc["skipped"]) {
            pieces.emplace_back(range["offset"].get<std::uint64_t>(),
                                range["length"].get<std::uint64_t>());
        }
        std::sort(pieces.begin(), pieces.end());
        for (const auto& [offset, size] : pieces) {
            EXPECT_EQ(offset, covered);
            covered = offset + size;
        }
        EXPECT_EQ(covered, length);
        EXPECT_EQ(info.status == 0, doc["skipped"].empty());
    }
}

// Header-only frames: `count` of them after the stream header, then `tail`
// bytes of one more. Written frame by frame, so that this process stays as
// small as it was.
void WriteTinyFrames(const fs::path& path, std::size_t count, std::size_t tail = 0) {
    const Bytes head = framebuild::MakeStreamHeader(1, 21, 25);
    const Bytes tiny = framebuild::MakeFrame({});
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(head.data()),
               static_cast<std::streamsize>(head.size()));
    for (std::size_t i = 0; i < count; ++i) {
        file.write(reinterpret_cast<const char*>(tiny.data()),
                   static_cast<std::streamsize>(tiny.size()));
    }
    file.write(reinterpret_cast<const char*>(tiny.data()), static_cast<std::streamsize>(tail));
    ASSERT_TRUE(file.good());
}

#ifndef _WIN32
// The largest resident set of any child so far, in KiB. A child starts as a
// copy of this process, and sanitizers add their own share, so only the
// growth from one run to the next tells what the tool itself kept.
long PeakChildKiB() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return children.ru_maxrss;
}
#endif

TEST(ToolOnHostileStreams, MillionsOfTinyFramesInBoundedMemory) {
    // Peaks are compared between a stream of 16 MB and one of 64 MB: by the
    // first, the sanitizers' own caches have reached their size.
#ifdef _WIN32
    constexpr std::size_t kFewer = 10000;  // Wine is slower, and memory is not measured
    constexpr std::size_t kFrames = 100000;
#else
    constexpr std::size_t kFewer = 500000;
    constexpr std::size_t kFrames = 2000000;
#endif
    const fs::path dir = WorkDir("hostile_tiny");
    const fs::path fewer = dir / "fewer.fss";
    const fs::path many = dir / "many.fss";
    const fs::path cut = dir / "cut.fss";
    WriteTinyFrames(fewer, kFewer);
    WriteTinyFrames(many, kFrames);
    WriteTinyFrames(cut, kFrames, 20);
    const std::uintmax_t size = fs::file_size(many);
    const fs::path key = dir / "key";
    WriteText(key, "key\n");

    [[maybe_unused]] long fewerPeak = 0;
    for (const fs::path& file : {fewer, many}) {
        SCOPED_TRACE(file.filename().string());
        const RunResult userdata = RunTool({"userdata", file.string()});
        EXPECT_EQ(userdata.status, 0) << userdata.err;
        const RunResult extract =
            RunTool({"extract", file.string(), "-o", (dir / "out.es").string(), "--force"});
        EXPECT_EQ(extract.status, 0) << extract.err;
        const RunResult decrypt = RunTool({"decrypt", file.string(), "-o",
                                           (dir / "out.fss").string(), "--key-file", key.string()});
        EXPECT_EQ(decrypt.status, 0) << decrypt.err;
        EXPECT_EQ(fs::file_size(dir / "out.fss"), fs::file_size(file));
        fs::remove(dir / "out.fss");
#ifndef _WIN32
        if (file == fewer) {
            fewerPeak = PeakChildKiB();
        } else {
            // One frame at a time: the file's size must not show.
            EXPECT_LT(PeakChildKiB() - fewerPeak, 16 * 1024)
                << "growth of the peak resident set, KiB";
        }
#endif
    }

    // Refused at the last frame, the one cut short.
    const RunResult refused = RunTool({"userdata", cut.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(NamesOffsetWithin(refused.err, cut.string(), size + 20));
    EXPECT_NE(refused.err.find("offset " + std::to_string(size) + ":"), std::string::npos)
        << refused.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tooltest
