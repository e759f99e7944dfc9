// `extract` back to an elementary stream that a decoder reads as the
// source: ffmpeg's decoded frames (framemd5) of the extract equal those of
// the stream that was packed, for x264 and x265 streams, encrypted or not;
// and `pack` marks every IRAP picture of a real x265 open-GOP stream (CRA)
// as random access, which `info` shows as key frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "annexb.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace extract_test {

using Json = nlohmann::json;
using framebuild::Codec;

#ifndef _WIN32
// The lines of ffmpeg's framemd5 of a raw stream, without its comments;
// empty when ffmpeg fails.
std::vector<std::string> FrameMd5(const fs::path& stream, const char* format) {
    const std::string command = std::string("ffmpeg -nostdin -v error -f ") + format + " -i '" +
                                stream.string() + "' -f framemd5 - 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    if (pclose(pipe) != 0) return {};
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text)) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// x265 open-GOP: an IDR, then CRA pictures every 10 frames.
bool MakeOpenGopStream(const fs::path& out) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 30 "
        "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -x265-params "
        "log-level=error:keyint=10:min-keyint=10:open-gop=1:bframes=2:aud=1:pools=none:"
        "frame-threads=1 -f hevc '" +
        out.string() + "'";
    return std::system(command.c_str()) == 0;
}
#endif

struct ExtractCase {
    const char* name;
    const char* fixture;
    const char* format;  // ffmpeg's name of the raw stream
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "ffmpeg runs on the build host only";
#endif
        dir_ = WorkDir(std::string("extract_") + GetParam().name);
        key_ = dir_ / "k";
        WriteText(key_, "extract-key\n");
    }

    fs::path dir_;
    fs::path key_;
};

TEST_P(ExtractTest, DecodesLikeTheSource) {
#ifndef _WIN32
    const fs::path source = FixturePath(GetParam().fixture);
    const std::vector<std::string> expected = FrameMd5(source, GetParam().format);
    ASSERT_EQ(expected.size(), 8u);

    const fs::path locked = dir_ / "locked.fss";
    ASSERT_EQ(RunTool({"pack", source.string(), "-o", locked.string(), "--key-file", key_.string(),
                       "--start-time", "0"})
                  .status,
              0);
    const fs::path out = dir_ / "out.es";
    const RunResult run =
        RunTool({"extract", locked.string(), "-o", out.string(), "--key-file", key_.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("wrote " + out.string() + ": 8 access units, ", 0), 0u) << run.out;
    EXPECT_EQ(FrameMd5(out, GetParam().format), expected);

    // The first four pictures alone decode as the first four of the source.
    const fs::path head = dir_ / "head.es";
    ASSERT_EQ(RunTool({"extract", locked.string(), "-o", head.string(), "--key-file", key_.string(),
                       "--frames", ":4"})
                  .status,
              0);
    EXPECT_EQ(FrameMd5(head, GetParam().format),
              std::vector<std::string>(expected.begin(), expected.begin() + 4));
#endif
}

TEST_P(ExtractTest, EncryptedFramesNeedTheKey) {
    const fs::path source = FixturePath(GetParam().fixture);
    const fs::path locked = dir_ / "locked.fss";
    ASSERT_EQ(RunTool({"pack", source.string(), "-o", locked.string(), "--key-file", key_.string()})
                  .status,
              0);
    const fs::path out = dir_ / "out.es";
    const RunResult refused = RunTool({"extract", locked.string(), "-o", out.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "framescope: " + locked.string() +
                               ": frame 0 is encrypted: give its key with --key-file or "
                               "--key-env, or --skip-encrypted to leave the encrypted frames "
                               "out; " +
                               out.string() + " not written\n");
    EXPECT_FALSE(fs::exists(out));

    const fs::path wrong = dir_ / "wrong";
    WriteText(wrong, "another key\n");
    const RunResult bad =
        RunTool({"extract", locked.string(), "-o", out.string(), "--key-file", wrong.string()});
    EXPECT_EQ(bad.status, 1);
    // The same message as every command gives for a key that fits no frame.
    // x264: eight encrypted frames, x265: five (the others too short).
    const std::string how = std::string(GetParam().name) == "x264"
                                ? "the first 8 encrypted frames all failed to decrypt"
                                : "all 5 encrypted frames failed to decrypt";
    EXPECT_NE(bad.err.find("framescope: " + locked.string() +
                           ": the key does not fit this stream: " + how + "; " + out.string() +
                           " not written\n"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Encoders, ExtractTest,
                         ::testing::Values(ExtractCase{"x264", "h264_raw.264", "h264"},
                                           ExtractCase{"x265", "h265_raw.265", "hevc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --skip-encrypted leaves the encrypted frames out and writes the data of
// the others, byte for byte.
TEST(Extract, SkipEncryptedWritesTheClearFrames) {
    const fs::path dir = WorkDir("extract_skip");
    const fs::path sample = dir / "sample.fss";
    ASSERT_EQ(RunTool({"sample", "-o", sample.string()}).status, 0);
    const fs::path out = dir / "clear.264";
    const RunResult run =
        RunTool({"extract", sample.string(), "-o", out.string(), "--skip-encrypted"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Stream stream = ParseStream(ReadBytes(sample));
    Bytes expected;
    for (const std::size_t i : {0, 2, 3, 5, 6}) {
        const auto data = stream.frames[i].Data();
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_TRUE(ReadBytes(out) == expected);
    EXPECT_EQ(run.out, "wrote " + out.string() + ": 5 access units, " +
                           std::to_string(expected.size()) +
                           " bytes (0 decrypted, 3 frames encrypted left out)\n");

    // With the key and --exact: the frame of that second alone, as the
    // unencrypted source had it.
    const fs::path all = dir / "all.264";
    const RunResult exact =
        RunTool({"extract", sample.string(), "-o", all.string(), "--key-file",
                 sample.string() + ".key", "--time", "1700000001/1700000002", "--exact"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_NE(exact.err.find("frame 1, the first written, is not a key frame"), std::string::npos)
        << exact.err;
    const fs::path decrypted = dir / "decrypted.fss";
    ASSERT_EQ(RunTool({"decrypt", sample.string(), "-o", decrypted.string(), "--key-file",
                       sample.string() + ".key"})
                  .status,
              0);
    const Stream clear = ParseStream(ReadBytes(decrypted));
    const auto one = clear.frames[1].Data();
    EXPECT_TRUE(ReadBytes(all) == Bytes(one.begin(), one.end()));
}

TEST(Pack, OpenGopCraPicturesAreKeyFrames) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg runs on the build host only";
#else
    const fs::path dir = WorkDir("pack_open_gop");
    const fs::path es = dir / "cra.265";
    ASSERT_TRUE(MakeOpenGopStream(es));
    const Bytes raw = ReadBytes(es);
    std::vector<bool> irap;
    for (const auto& unit : framebuild::SplitAccessUnits(Codec::H265, raw)) {
        bool any = false;
        for (const auto& nal : unit.nals) {
            const int type = (raw[nal.HeaderOffset()] >> 1) & 0x3F;
            any = any || (type >= 16 && type <= 23);
        }
        irap.push_back(any);
    }
    ASSERT_EQ(irap.size(), 30u);
    ASSERT_GE(std::count(irap.begin(), irap.end(), true), 3);

    const fs::path packed = dir / "cra.fss";
    const RunResult run = RunTool({"pack", es.string(), "-o", packed.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Stream stream = ParseStream(ReadBytes(packed));
    const RunResult info = RunTool({"info", packed.string(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);
    for (std::size_t i = 0; i < irap.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(stream.frames[i].FrameType(), irap[i] ? 1 : 2);
        EXPECT_EQ(doc["frames"][i]["key_frame"], irap[i]);
    }
    EXPECT_EQ(doc["codec"], "h265");
    ASSERT_EQ(doc["video"].size(), 1u);
    EXPECT_EQ(doc["video"][0]["profile"], "Main");
    EXPECT_EQ(doc["video"][0]["width"], 64);
    EXPECT_EQ(doc["totals"]["key_frames"], std::count(irap.begin(), irap.end(), true));
#endif
}

}  // namespace extract_test
}  // namespace tooltest
