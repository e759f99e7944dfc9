// pack's clock on real encoder streams made at test time: without --fps the
// frames follow the VUI timing of the stream (60 fps, 29.97 fps), else 25;
// a --fps that contradicts the timing is taken with a warning. And
// `extract --strip-user-data` leaves the old user data out, so that a new
// pack's times are the only ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace pack_timing_test {

using Json = nlohmann::json;

#ifndef _WIN32
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// `frames` pictures of 64x64 at `rate`; `x265` picks x265, whose VUI
// timing can be left out.
bool Encode(const fs::path& out, const std::string& rate, int frames, bool x265 = false,
            const std::string& x265Params = "") {
    std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=" + rate + " -frames:v " +
        std::to_string(frames) + " -pix_fmt yuv420p ";
    command += x265 ? "-c:v libx265 -x265-params log-level=error:pools=none:frame-threads=1" +
                          x265Params + " -f hevc "
                    : "-c:v libx264 -threads 1 -f h264 ";
    return std::system((command + Quoted(out)).c_str()) == 0;
}
#endif

TEST(PackTiming, FramesFollowTheStreamsOwnClock) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg runs on the build host only";
#else
    const fs::path dir = WorkDir("pack_timing");
    const fs::path at60 = dir / "at60.264";
    const fs::path at2997 = dir / "at2997.264";
    const fs::path untimed = dir / "untimed.265";
    ASSERT_TRUE(Encode(at60, "60", 61));
    ASSERT_TRUE(Encode(at2997, "30000/1001", 61));
    ASSERT_TRUE(Encode(untimed, "60", 5, true, ":vui-timing-info=0"));

    struct Case {
        fs::path input;
        std::vector<std::string> fps;  // --fps and its value, or nothing
        std::string rate;              // frame_rate: what the times follow
        std::uint32_t num, den;        // the same
        std::uint16_t word4;           // the stream header's frames a second
        std::string from;              // frame_rate_from
        Json streamRate;               // stream_frame_rate
        bool warned;                   // --fps contradicts the timing
    };
    const Case cases[] = {
        {at60, {}, "60", 60, 1, 60, "stream timing", "60", false},
        {at2997, {}, "30000/1001", 30000, 1001, 30, "stream timing", "30000/1001", false},
        {untimed, {}, "25", 25, 1, 25, "default", nullptr, false},
        {at60, {"--fps", "25"}, "25", 25, 1, 25, "--fps", "60", true},
        {at60, {"--fps", "60"}, "60", 60, 1, 60, "--fps", "60", false},
        {at2997, {"--fps", "30"}, "30", 30, 1, 30, "--fps", "30000/1001", true},
        {at2997,
         {"--fps", "30000/1001"},
         "30000/1001",
         30000,
         1001,
         30,
         "--fps",
         "30000/1001",
         false},
        {untimed, {"--fps", "50"}, "50", 50, 1, 50, "--fps", nullptr, false},
    };
    const fs::path out = dir / "out.fss";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " " + (c.fps.empty() ? "" : c.fps[1]));
        std::vector<std::string> args = {"pack", c.input.string(), "-o", out.string(),
                                         "-f",   "--start-time",   "0",  "--json"};
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Json summary = Json::parse(run.out);
        EXPECT_EQ(summary["frame_rate"], c.rate);
        EXPECT_EQ(summary["fps"], c.word4);
        EXPECT_EQ(summary["frame_rate_from"], c.from);
        EXPECT_EQ(summary["stream_frame_rate"], c.streamRate);
        if (c.warned) {
            EXPECT_EQ(run.err, "framescope: warning: " + c.input.string() + ": --fps " + c.fps[1] +
                                   " contradicts the stream's own timing (" +
                                   c.streamRate.get<std::string>() +
                                   " frames a second): the times follow --fps\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        // Each frame's whole second from the exact rate: floor(i * D / N).
        const Stream stream = ParseStream(ReadBytes(out));
        EXPECT_EQ(Le16(stream.header.data() + 4), c.word4);
        for (std::size_t i = 0; i < stream.frames.size(); ++i) {
            ASSERT_EQ(stream.frames[i].AbsTime(), i * c.den / c.num) << "frame " << i;
        }
    }
#endif
}

// A stream extracted from a packed file and packed again: with
// --strip-user-data the new times are the only user data (without it the
// old user data is replaced, and pack says so).
TEST(PackTiming, StrippedUserDataLeavesTheNewTimesAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg runs on the build host only";
#else
    const fs::path dir = WorkDir("strip_user_data");
    const fs::path raw = dir / "raw.265";
    ASSERT_TRUE(Encode(raw, "25", 20, true));
    const fs::path first = dir / "first.fss";
    ASSERT_EQ(RunTool({"pack", raw.string(), "-o", first.string(), "--start-time",
                       "2024-01-01T00:00:00Z"})
                  .status,
              0);

    const fs::path kept = dir / "kept.265";
    const fs::path stripped = dir / "stripped.265";
    const RunResult keep = RunTool({"extract", first.string(), "-o", kept.string(), "--json"});
    ASSERT_EQ(keep.status, 0) << keep.err;
    EXPECT_EQ(Json::parse(keep.out)["stripped_user_data"], 0);
    const RunResult strip = RunTool(
        {"extract", first.string(), "-o", stripped.string(), "--strip-user-data", "--json"});
    ASSERT_EQ(strip.status, 0) << strip.err;
    EXPECT_EQ(Json::parse(strip.out)["stripped_user_data"], 20);
    // The encoder's access units as they were.
    EXPECT_TRUE(ReadBytes(stripped) == ReadBytes(raw));
    const RunResult text = RunTool(
        {"extract", first.string(), "-o", (dir / "text.265").string(), "--strip-user-data"});
    EXPECT_NE(text.out.find(", 20 user-data SEIs left out"), std::string::npos) << text.out;

    struct Case {
        fs::path input;
        int replaced;  // replaced_user_data
    };
    for (const Case& c : {Case{kept, 20}, Case{stripped, 0}}) {
        SCOPED_TRACE(c.input.filename().string());
        const fs::path again = dir / "again.fss";
        const RunResult pack = RunTool({"pack", c.input.string(), "-o", again.string(), "-f",
                                        "--start-time", "2030-01-01T00:00:00Z", "--json"});
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(Json::parse(pack.out)["replaced_user_data"], c.replaced);
        const RunResult info =
            RunTool({"info", again.string(), "--json", "--time", "2030-01-01T00:00:00Z/"});
        ASSERT_EQ(info.status, 0) << info.err;
        const Json doc = Json::parse(info.out);
        EXPECT_EQ(doc["totals"]["frames"], 20);
        EXPECT_EQ(doc["totals"]["items"]["time"], 20);  // one time item a frame
    }
#endif
}

}  // namespace pack_timing_test
}  // namespace tooltest
