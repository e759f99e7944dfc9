// The frame walk in-process, where a test can make the disk fail: a read
// error part-way through the read-ahead ends the walk as a failure, never
// as a clean end; and the report's figures gathered over a walk add up what
// was skipped and tell unreadable frames from decrypted ones.
#include "reading/frame_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "cli/errors.h"
#include "framebuild.h"
#include "reading/read_ahead.h"
#include "report/report_model.h"

namespace {

namespace fs = std::filesystem;
using framebuild::Bytes;

fs::path WriteStream(const char* name, const Bytes& bytes) {
    const fs::path dir = fs::path(FS_TOOL_WORK_DIR) / "frame_walk";
    fs::create_directories(dir);
    const fs::path file = dir / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return file;
}

Bytes Frame(std::uint32_t id, std::size_t dataBytes) {
    framebuild::FrameOptions options;
    options.frameId = id;
    options.absTime = 1700000000 + id;
    Bytes data(dataBytes, static_cast<std::uint8_t>(id | 0x80));
    const Bytes start = {0, 0, 0, 1, 0x65};
    std::copy(start.begin(), start.end(), data.begin());
    return framebuild::MakeFrame(data, options);
}

// The read-ahead's reads fail from `offset` on while a test runs.
class ReadFault {
  public:
    ReadFault(std::uint64_t offset, int error) {
        fstool::ReadAhead::SetReadFaultForTests(fstool::ReadAhead::ReadFault{offset, error});
    }
    ~ReadFault() { fstool::ReadAhead::SetReadFaultForTests(std::nullopt); }
};

fstool::WalkOptions Options(const fs::path& file, bool resync) {
    return fstool::WalkOptions(file.string(), resync, fstool::FrameSelection(), "test");
}

// A file larger than the read-ahead's threshold, with a bad sector part-way:
// the frames before it come, then the walk ends with the read error, which
// Finish throws: with --resync too, an I/O error being no damage to skip.
TEST(FrameWalkTest, ReadErrorInTheReadAheadFailsTheWalk) {
    Bytes file = framebuild::MakeStreamHeader(1, 21, 25);
    std::vector<std::uint64_t> ends;
    while (file.size() < fstool::StreamReader::kReadAheadFrom + (3u << 20)) {
        const Bytes frame = Frame(static_cast<std::uint32_t>(ends.size()), 70000);
        file.insert(file.end(), frame.begin(), frame.end());
        ends.push_back(file.size());
    }
    const fs::path path = WriteStream("bad_sector.fss", file);
    // Inside a frame past the first read-ahead pieces.
    const std::uint64_t sector = fstool::StreamReader::kReadAheadFrom + 12345;
    const auto whole =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), sector) - ends.begin());
    ASSERT_LT(whole, ends.size());

    for (const bool resync : {false, true}) {
        SCOPED_TRACE(resync ? "--resync" : "plain");
        const ReadFault fault(sector, EIO);
        fstool::FrameWalk walk(Options(path, resync), std::nullopt);
        std::size_t frames = 0;
        while (walk.Next()) {
            EXPECT_EQ(walk.Frame().header.frameId, frames);
            ++frames;
        }
        EXPECT_EQ(frames, whole);
        ASSERT_TRUE(walk.Damage().has_value());
        EXPECT_NE(std::string(walk.Damage()->what()).find("read failed: "), std::string::npos)
            << walk.Damage()->what();
        EXPECT_THROW(walk.Finish(), fstool::InputError);
    }

    // The same file without the fault is read to its end.
    fstool::FrameWalk clean(Options(path, false), std::nullopt);
    std::size_t frames = 0;
    while (clean.Next()) ++frames;
    EXPECT_EQ(frames, ends.size());
    EXPECT_EQ(clean.Finish(), fstool::kExitOk);
}

// Two damaged ranges and frames clear, decrypted and without a key: the
// report gathered over the walk, as the report command feeds it, sums the
// skipped bytes and counts only the frames the key read as decrypted.
TEST(FrameWalkTest, ReportFiguresOverAWalk) {
    const Bytes key = {'k', 'e', 'y'};
    const Bytes junkA(300, 0xEE);
    const Bytes junkB(1234, 0xEE);
    Bytes file = framebuild::MakeStreamHeader(1, 21, 25);
    for (std::uint32_t id = 0; id < 6; ++id) {
        if (id == 2) file.insert(file.end(), junkA.begin(), junkA.end());
        if (id == 4) file.insert(file.end(), junkB.begin(), junkB.end());
        Bytes frame = Frame(id, 200);
        if (id % 2 == 1) framebuild::EncryptFrame(frame, key);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    const fs::path path = WriteStream("report_figures.fss", file);

    const struct {
        bool withKey;
        std::size_t decrypted, unreadable;
    } cases[] = {{true, 3, 0}, {false, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withKey ? "with the key" : "without a key");
        fstool::WalkOptions options = Options(path, true);
        options.skippedToStandardError = false;  // the report takes them
        fstool::FrameWalk walk(
            options, c.withKey ? std::optional<fstool::Key>(fstool::Key(key)) : std::nullopt);
        fstool::report::Model model;
        fstool::report::Collector collector(model);
        while (walk.Next()) {
            collector.Skipped(walk.TakeSkipped());
            fstool::report::FrameFacts facts;
            facts.index = walk.Frame().index;
            facts.time = walk.Frame().Seconds();
            facts.encrypted = walk.Frame().header.Encrypted();
            facts.readable = !walk.Frame().readable.empty();
            collector.Frame(facts, {});
        }
        collector.Skipped(walk.TakeSkipped());
        collector.Finish();
        EXPECT_EQ(walk.Finish(), fstool::kExitResynced);
        EXPECT_EQ(model.frames, 6u);
        EXPECT_EQ(model.skippedTotal, 2u);
        EXPECT_EQ(model.skippedBytes, junkA.size() + junkB.size());
        EXPECT_EQ(model.skippedBytes, walk.SkippedBytes());
        EXPECT_EQ(model.encrypted, 3u);
        EXPECT_EQ(model.decrypted, c.decrypted);
        std::size_t unreadable = 0;
        for (const fstool::report::Bin& bin : model.series.Bins()) unreadable += bin.unreadable;
        EXPECT_EQ(unreadable, c.unreadable);
    }
}

}  // namespace
