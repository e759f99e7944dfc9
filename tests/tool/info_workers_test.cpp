// info with its frames worked on by worker threads against the same run
// with all the work on the walking thread: the same bytes on standard
// output and standard error, the same status, for every kind of listing.
// The stream is larger than the read-ahead's start (8 MiB), so that frames
// are handed out of pieces that the reader gives back while the workers
// hold them, and has what is carried from frame to frame: three recordings
// of two codecs joined (their parameter sets replace each other), encrypted
// frames, damage that --resync skips, ids that jump; with selections that
// begin and end inside chunks.
#include <gtest/gtest.h>

#include <algorithm>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
namespace info_workers_test {

constexpr const char* kWorkersVariable = "FRAMESCOPE_FRAME_WORKERS";

// The raw clip `times` over, as one Annex B stream.
Bytes Repeated(const std::string& fixture, int times) {
    const Bytes clip = ReadBytes(FixturePath(fixture));
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), clip.begin(), clip.end());
    return all;
}

class InfoWorkersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(WorkDir("info_workers"));
        WriteText(Key(), "0123456789abcdef\n");
        Bytes joined;
        const struct {
            const char* fixture;
            int times;
            bool encrypted;
        } parts[] = {{"h264_userdata.264", 1500, false},
                     {"h265_userdata.265", 450, true},
                     {"h264_userdata.264", 450, false}};
        for (const auto& part : parts) {
            const fs::path raw = *dir_ / "part.raw";
            const fs::path packed = *dir_ / "part.fss";
            WriteBytes(raw, Repeated(part.fixture, part.times));
            std::vector<std::string> args = {
                "pack",         raw.string(),           "-o", packed.string(),
                "--start-time", "2026-01-01T00:00:00Z", "-f"};
            if (part.encrypted) args.insert(args.end(), {"--key-file", Key()});
            const RunResult made = RunTool(args);
            ASSERT_EQ(made.status, 0) << made.err;
            const Bytes bytes = ReadBytes(packed);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        ASSERT_GT(joined.size(), std::size_t{9} << 20);
        WriteBytes(Path("joined.fss"), joined);
        // A zeroed run in the first recording and one in the last.
        for (const std::size_t at : {std::size_t{3} << 20, joined.size() - (1u << 20)}) {
            std::fill_n(joined.begin() + static_cast<std::ptrdiff_t>(at), 5000, 0);
        }
        WriteBytes(Path("damaged.fss"), joined);
    }
    static void TearDownTestSuite() {
        UnsetEnvironment(kWorkersVariable);
        fs::remove_all(*dir_);
        delete dir_;
    }

    static std::string Path(const char* name) { return (*dir_ / name).string(); }
    static std::string Key() { return (*dir_ / "stream.key").string(); }

    static RunResult RunWith(const char* workers, const std::vector<std::string>& args,
                             const std::string& input) {
        SetEnvironment(kWorkersVariable, workers);
        return RunTool(args, input.empty() ? fs::path() : fs::path(input));
    }

    static fs::path* dir_;
};

fs::path* InfoWorkersTest::dir_ = nullptr;

TEST_F(InfoWorkersTest, WorkersListAsTheWalkingThreadAlone) {
    const std::string joined = Path("joined.fss");
    const std::string damaged = Path("damaged.fss");
    const std::string key = Key();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // standard input, for "-"
        // One of the cases whose paths differ (the others vary the
        // listing): enough where each run takes long (ThreadSanitizer).
        bool distinct = false;
    };
    const Case cases[] = {
        {"joined, keyed", {"info", joined, "--resync", "--key-file", key}, ""},
        {"joined, no key", {"info", joined, "--resync"}, ""},
        {"joined, ends at the second recording", {"info", joined}, ""},
        {"damaged", {"info", damaged, "--resync", "--key-file", key}, "", true},
        {"damaged, JSON", {"info", damaged, "--resync", "--json", "--key-file", key}, "", true},
        {"damaged, CSV", {"info", damaged, "--resync", "--csv", "--key-file", key}, ""},
        {"damaged, summary", {"info", damaged, "--resync", "--summary", "--key-file", key}, ""},
        {"damaged, fields",
         {"info", damaged, "--resync", "--key-file", key, "--fields",
          "index,pict_type,key_frame,temporal_id,nal_types,items"},
         ""},
        {"damaged, ends at the damage", {"info", damaged, "--key-file", key}, ""},
        {"selection across chunks and recordings",
         {"info", damaged, "--resync", "--frames", "7195:7213", "--key-file", key},
         "",
         true},
        {"selection, JSON", {"info", joined, "--resync", "--frames", "101:9700", "--json"}, ""},
        {"selection of nothing", {"info", joined, "--resync", "--frames", "99999"}, ""},
        {"standard input", {"info", "-", "--resync", "--key-file", key}, damaged, true},
        {"several files", {"info", joined, damaged, "--resync", "--key-file", key}, ""},
    };
    for (const Case& c : cases) {
#ifdef FS_TOOL_TEST_FEWER_CASES
        if (!c.distinct) continue;
#endif
        SCOPED_TRACE(c.name);
        const RunResult alone = RunWith("0", c.args, c.input);
        const RunResult workers = RunWith("3", c.args, c.input);
        EXPECT_EQ(workers.status, alone.status);
        EXPECT_TRUE(workers.outBytes == alone.outBytes)
            << "standard output differs; " << workers.outBytes.size() << " bytes against "
            << alone.outBytes.size();
        EXPECT_EQ(workers.err, alone.err);
    }
}

// What the comparison stands on: the listing holds every frame of the three
// recordings, with the lines carried between them.
TEST_F(InfoWorkersTest, TheListingHoldsTheRecordingsAndTheDamage) {
    const RunResult run =
        RunWith("3", {"info", Path("damaged.fss"), "--resync", "--key-file", Key()}, "");
    ASSERT_EQ(run.status, 4) << run.err;  // read, damage skipped
    std::size_t rows = 0;
    std::size_t segments = 0;
    std::size_t skipped = 0;
    for (const std::string& line : Lines(run.out)) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] >= '0' && line[first] <= '9') ++rows;
        if (line.rfind("stream segment from frame", 0) == 0) ++segments;
        if (line.rfind("skipped offset", 0) == 0) ++skipped;
    }
    // 2400 clips of 8 frames, less those the two zeroed runs took.
    EXPECT_GT(rows, std::size_t{19000});
    EXPECT_EQ(segments, 2u);
    EXPECT_EQ(skipped, 4u);  // two zeroed runs, two stream headers
    EXPECT_NE(run.out.find("\ndecrypted in memory: "), std::string::npos);
}

// Frames whose user data makes the library write records: two kinds of
// refused outputs item (too short for its count, a count of 0), some in
// runs that repeat, from frame 120 on (after the workers have started):
// two short items (frames 120 and 121), a count of 0 (140), and so on
// every 40 frames.
Bytes StreamWithRecords() {
    constexpr std::uint16_t kTagTime = 0xFED3;
    std::vector<std::vector<framebuild::Item>> frames;
    for (std::uint32_t i = 0; i < 1200; ++i) {
        std::vector<framebuild::Item> items = {
            {kTagTime, framebuild::TimeItemData(1767225600 + i)}};
        if (i >= 120 && (i % 40 == 0 || i % 40 == 1)) items.push_back(RefusedOutputsItem());
        if (i >= 120 && i % 40 == 20) {
            items.push_back({RefusedOutputsItem().tag, framebuild::OutputsItemData(0, {})});
        }
        frames.push_back(std::move(items));
    }
    return StreamOfItems(frames);
}

// The library's records of the frames' user data come in frame order, their
// repeats counted in that order, however many threads read the frames.
TEST_F(InfoWorkersTest, LibraryRecordsComeInFrameOrder) {
    constexpr std::size_t kShownRecords = 20;  // the lines of a run, then their count
    const std::string in = Path("records.fss");
    WriteBytes(in, StreamWithRecords());
    for (const char* repeats : {"", "all"}) {
        SCOPED_TRACE(std::string("CORELOG_REPEATS=") + repeats);
        if (*repeats != '\0') SetEnvironment("CORELOG_REPEATS", repeats);
        const RunResult alone = RunWith("0", {"info", in}, "");
        const RunResult workers = RunWith("3", {"info", in}, "");
        UnsetEnvironment("CORELOG_REPEATS");
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(workers.status, 0);
        EXPECT_TRUE(workers.outBytes == alone.outBytes);
        EXPECT_EQ(workers.err, alone.err);

        const std::vector<std::string> lines = Lines(alone.err);
        ASSERT_EQ(lines.size(), kShownRecords + 1) << alone.err;
        const std::string prefix = "framescope: library: ERROR ";
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("framescope: library: ", 0), 0u);
        const std::string shortItem = lines[0];
        EXPECT_NE(shortItem.find("iNumOutputs <= 0"), std::string::npos) << alone.err;
        // Frames 120 and 121, then 140, then 160.
        const std::vector<std::string> start =
            *repeats == '\0'
                ? std::vector<std::string>{shortItem, prefix + "last record repeated 1 time"}
                : std::vector<std::string>{shortItem, shortItem};
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), start);
        const std::string zeroCount = lines[2];
        EXPECT_NE(zeroCount, shortItem);
        EXPECT_NE(zeroCount.find("iNumOutputs <= 0"), std::string::npos) << alone.err;
        EXPECT_EQ(lines[3], shortItem);
        // 27 runs of three records; a line stands for each record, or for
        // the repeat of one.
        EXPECT_EQ(lines.back(), "framescope: library: " + std::to_string(27 * 3 - kShownRecords) +
                                    " more records not shown");
    }
}

}  // namespace info_workers_test
}  // namespace tooltest
