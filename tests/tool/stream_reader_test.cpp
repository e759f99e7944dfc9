// The tool's stream reader in-process, where a test can change the file
// while it is being read: a recording that grows after the reader opened it
// (its buffer was made as large as the file was then) is read to its new
// end, frames larger than the first buffer included.
#include "stream_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framebuild.h"

namespace {

namespace fs = std::filesystem;
using framebuild::Bytes;

void Append(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

Bytes FrameOf(std::uint32_t id, std::size_t dataBytes) {
    framebuild::FrameOptions options;
    options.frameId = id;
    return framebuild::MakeFrame(Bytes(dataBytes, static_cast<std::uint8_t>(id)), options);
}

TEST(StreamReaderTest, FileThatGrowsIsReadToItsNewEnd) {
    const fs::path dir = fs::path(FS_TOOL_WORK_DIR) / "stream_reader_growing";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "growing.fss";
    std::vector<Bytes> frames = {FrameOf(0, 100)};
    Append(file, framebuild::MakeStreamHeader(1, 21, 25));
    Append(file, frames[0]);

    fstool::StreamReader reader(file.string());
    ASSERT_TRUE(reader.Next());
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), reader.Frame().begin(),
                           reader.Frame().end()));

    // Grown by frames up to far beyond the first size: a split header, a
    // frame ten times the file, then one of the largest size.
    const Bytes more[] = {FrameOf(1, 7), FrameOf(2, 2000), FrameOf(3, 0x300000 - 32)};
    for (const Bytes& frame : more) {
        Append(file, frame);
        frames.push_back(frame);
    }
    for (std::size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(reader.Next());
        EXPECT_EQ(reader.FrameIndex(), i);
        EXPECT_EQ(reader.Header().frameId, i);
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), reader.Frame().begin(),
                               reader.Frame().end()));
    }
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Position(), fs::file_size(file));
}

}  // namespace
