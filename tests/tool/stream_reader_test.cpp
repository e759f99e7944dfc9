// The tool's stream reader in-process, where a test can change the file
// while it is being read: a recording that grows after the reader opened it
// (its buffer was made as large as the file was then) is read to its new
// end, frames larger than the first buffer included.
#include "reading/stream_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "annexb.h"
#include "framebuild.h"
#include "reading/read_ahead.h"

namespace {

namespace fs = std::filesystem;
using framebuild::Bytes;

void Append(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// An empty folder of the test's own.
fs::path FreshDir(const char* name) {
    const fs::path dir = fs::path(FS_TOOL_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Bytes FrameOf(std::uint32_t id, std::size_t dataBytes) {
    framebuild::FrameOptions options;
    options.frameId = id;
    return framebuild::MakeFrame(Bytes(dataBytes, static_cast<std::uint8_t>(id)), options);
}

// The 01 byte of every 00 00 01 of the bytes, by the plainest loop.
std::vector<std::size_t> StartCodeEndsByBytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 2; at < bytes.size(); ++at) {
        if (bytes[at - 2] == 0 && bytes[at - 1] == 0 && bytes[at] == 1) ends.push_back(at);
    }
    return ends;
}

TEST(StreamReaderTest, FileThatGrowsIsReadToItsNewEnd) {
    const fs::path dir = FreshDir("stream_reader_growing");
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

// Read ahead on its own thread, the same file gives the same frames as read
// directly: frames that straddle two pieces of the read-ahead, a header
// split between pieces, frames of the largest size, many in a piece; and a
// file of small frames, whose read-ahead starts after the first refill with
// the frames not handed out carried over.
TEST(StreamReaderTest, ReadAheadGivesTheSameFrames) {
    using Use = fstool::StreamReader::ReadAheadUse;
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // data bytes, in turn
        Use use;
    };
    const Case cases[] = {
        {"mixed sizes from the start",
         {40, 1000, 0x300000 - 32, 333333, 7, 0x300000 - 32, 5000},
         Use::Always},
        {"small frames from the first refill", {6000, 5000, 7000, 100, 6500}, Use::SmallFrames},
        {"large frames never", {400000, 300000}, Use::SmallFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("stream_reader_read_ahead");
        const fs::path file = dir / "big.fss";
        Append(file, framebuild::MakeStreamHeader(1, 21, 25));
        std::uint64_t written = 88;
        std::vector<std::uint64_t> offsets;
        for (std::uint32_t id = 0; written < (20u << 20); ++id) {
            const Bytes frame = FrameOf(id, c.sizes[id % c.sizes.size()]);
            Append(file, frame);
            offsets.push_back(written);
            written += frame.size();
        }
        ASSERT_GT(written, fstool::StreamReader::kReadAheadFrom);
        // Ends with the header of a frame cut short: the damage is found there too.
        Append(file, Bytes(20, 0));

        fstool::StreamReader direct(file.string(), false, Use::Never);
        fstool::StreamReader ahead(file.string(), false, c.use);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_TRUE(direct.Next());
            ASSERT_TRUE(ahead.Next());
            EXPECT_EQ(ahead.FrameOffset(), offsets[i]);
            EXPECT_EQ(ahead.Header().frameId, i);
            ASSERT_TRUE(std::equal(direct.Frame().begin(), direct.Frame().end(),
                                   ahead.Frame().begin(), ahead.Frame().end()));
        }
        EXPECT_THROW(direct.Next(), std::exception);
        try {
            ahead.Next();
            ADD_FAILURE() << "the cut header was not found";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what())
                          .find("offset " + std::to_string(written) + ": frame " +
                                std::to_string(offsets.size()) +
                                ": frame header cut short: 20 of 32 bytes"),
                      std::string::npos)
                << error.what();
        }
    }
}

// A user that works on frames after it has read on (info's workers) keeps
// each frame's span until the reader's release hook names its generation:
// up to then the bytes must be the file's, whether the read-ahead is on
// from the start, from the first refill, or not at all (a small file read
// whole, the buffer moved as it is refilled from a pipe-like reader).
TEST(StreamReaderTest, FramesStayUntilReleased) {
    using Use = fstool::StreamReader::ReadAheadUse;
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // data bytes, in turn
        Use use;
        std::size_t fileBytes;
    };
    const Case cases[] = {
        {"small frames, read ahead", {6000, 200, 9000, 3000}, Use::Always, 20u << 20},
        {"frames around a piece, read ahead", {700000, 40, 1500000, 90000}, Use::Always, 24u << 20},
        {"small frames, read ahead from the first refill",
         {6000, 5000},
         Use::SmallFrames,
         20u << 20},
        {"large frames, the buffer moved", {400000, 300000, 2000000}, Use::SmallFrames, 30u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("stream_reader_release");
        const fs::path file = dir / "big.fss";
        Append(file, framebuild::MakeStreamHeader(1, 21, 25));
        std::vector<Bytes> frames;
        for (std::size_t written = 88; written < c.fileBytes;) {
            const auto id = static_cast<std::uint32_t>(frames.size());
            frames.push_back(FrameOf(id, c.sizes[id % c.sizes.size()]));
            Append(file, frames.back());
            written += frames.back().size();
        }

        struct Held {
            std::size_t index;
            std::uint64_t generation;
            std::span<const std::uint8_t> bytes;
        };
        std::vector<Held> held;
        std::size_t releases = 0;
        std::size_t checked = 0;
        fstool::StreamReader reader(file.string(), false, c.use);
        reader.SetFrameRelease([&](std::uint64_t generation) {
            ++releases;
            EXPECT_LE(generation, reader.FrameGeneration() + 1);
            std::erase_if(held, [&](const Held& frame) {
                if (frame.generation >= generation) return false;
                EXPECT_TRUE(std::equal(frame.bytes.begin(), frame.bytes.end(),
                                       frames[frame.index].begin(), frames[frame.index].end()))
                    << "frame " << frame.index << " changed before its release";
                ++checked;
                return true;
            });
        });
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(reader.Next());
            ASSERT_EQ(reader.Header().frameId, i);
            held.push_back({i, reader.FrameGeneration(), reader.Frame()});
        }
        EXPECT_FALSE(reader.Next());
        // Those not released yet are still whole at the end.
        for (const Held& frame : held) {
            EXPECT_TRUE(std::equal(frame.bytes.begin(), frame.bytes.end(),
                                   frames[frame.index].begin(), frames[frame.index].end()))
                << "frame " << frame.index;
        }
        EXPECT_GT(releases, 2u);
        EXPECT_GT(checked, frames.size() / 2);
    }
}

// The read-ahead's pieces put together are the file from where it began,
// each with the tail of the one before in front of it: read by two or four
// threads at their pieces' offsets (more pieces than the ring holds), or by
// one reading on (also when asked for a number the ring cannot share out); from an offset inside a
// piece; a file that ends inside a piece, exactly at a piece's end, or at the offset.
TEST(ReadAheadTest, PiecesJoinedAreTheFileFromItsOffset) {
    constexpr std::size_t kPiece = fstool::ReadAhead::kPieceSize;
    constexpr std::size_t kCarry = 64;
    struct Case {
        const char* name;
        std::size_t fileSize;
        std::uint64_t offset;
        std::size_t readers;
    };
    const Case cases[] = {
        {"two, ends inside a piece", 11 * kPiece + 12345, 0, 2},
        {"two, ends at a piece's end", 12 * kPiece, 0, 2},
        {"two, from inside a piece", 9 * kPiece + 7, 777, 2},
        {"two, nothing after the offset", 5000, 5000, 2},
        {"four, ends inside a piece", 13 * kPiece + 99, 0, 4},
        {"four, from inside a piece", 9 * kPiece, 12345, 4},
        {"three (no divisor of the ring): one", 6 * kPiece + 5, 0, 3},
        {"one, ends at a piece's end", 10 * kPiece, 0, 1},
        {"one, from inside a piece", 3 * kPiece + 1, 999, 1},
    };
    const fs::path dir = FreshDir("read_ahead_pieces");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each 4 bytes hold their own offset: a piece out of place shows.
        Bytes bytes(c.fileSize);
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            bytes[at] = static_cast<std::uint8_t>((at / 4) >> (8 * (at % 4)));
        }
        const fs::path file = dir / "pieces.bin";
        fs::remove(file);
        Append(file, bytes);
        std::FILE* in = std::fopen(file.string().c_str(), "rb");
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(std::fseek(in, static_cast<long>(c.offset), SEEK_SET), 0);
        Bytes joined;
        {
            fstool::ReadAhead ahead(in, kCarry, c.offset, c.readers);
            std::span<std::uint8_t> tail;
            for (;;) {
                const Bytes carried(tail.begin(), tail.end());
                const std::span<std::uint8_t> next = ahead.Next(tail);
                ASSERT_GE(next.size(), carried.size());
                ASSERT_TRUE(std::equal(carried.begin(), carried.end(), next.begin()));
                if (next.size() == carried.size()) break;
                joined.insert(joined.end(),
                              next.begin() + static_cast<std::ptrdiff_t>(carried.size()),
                              next.end());
                tail = next.last(std::min(kCarry, next.size()));
            }
            EXPECT_EQ(ahead.Error(), 0);
        }
        std::fclose(in);
        ASSERT_EQ(joined.size(), c.fileSize - c.offset);
        EXPECT_TRUE(std::equal(joined.begin(), joined.end(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)));
    }
}

// The start codes that the read-ahead's threads find in each piece are
// those of its new bytes, found byte by byte: start codes across the parts
// a piece is read and searched in, at its first bytes, and cut by the end of
// the piece (found in no piece: the frame that holds one lies in two). A
// piece with more start codes than are kept has none; the next has its own.
TEST(ReadAheadTest, StartCodesFoundAreThoseOfEachPiece) {
    constexpr std::size_t kPiece = fstool::ReadAhead::kPieceSize;
    constexpr std::size_t kPart = fstool::ReadAhead::kSearchPart;
    Bytes bytes(4 * kPiece + 5000);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);  // a start code about every 16 MB
    }
    const auto put = [&](std::size_t at, std::initializer_list<std::uint8_t> code) {
        std::copy(code.begin(), code.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0, {0, 0, 1});  // at the file's start
    for (std::size_t part = kPart; part < kPiece; part += kPart) {
        put(part - 2, {0, 0, 1});        // 01 on the part's first byte
        put(part + 100 - 1, {0, 0, 1});  // zeros on either side of ...
        put(part + 200 - 2, {0, 0, 0, 1});
    }
    put(kPiece - 2, {0, 0, 1});  // cut by the piece's end: 01 in the next
    put(kPiece + 1, {0, 0, 1});
    put(2 * kPiece - 3, {0, 0, 1});  // the last bytes of a piece
    // The third piece: more start codes than are kept.
    for (std::size_t at = 2 * kPiece + 10; at + 4 < 3 * kPiece; at += 4) put(at, {0, 0, 1, 9});
    put(3 * kPiece + 3, {0, 0, 1});
    put(4 * kPiece + 4000, {0, 0, 1});

    const fs::path dir = FreshDir("read_ahead_start_codes");
    const fs::path file = dir / "codes.bin";
    Append(file, bytes);
    for (const std::size_t readers : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        SCOPED_TRACE(std::to_string(readers) + " readers");
        std::FILE* in = std::fopen(file.string().c_str(), "rb");
        ASSERT_NE(in, nullptr);
        {
            fstool::ReadAhead ahead(in, 64, 0, readers, true);
            std::span<std::uint8_t> tail;
            for (std::size_t piece = 0;; ++piece) {
                SCOPED_TRACE("piece " + std::to_string(piece));
                const std::size_t carried = tail.size();
                const std::span<std::uint8_t> next = ahead.Next(tail);
                if (next.size() == carried) break;
                const std::optional<fstool::ReadAhead::StartCodes> found = ahead.StartCodesFound();
                if (piece == 2) {
                    EXPECT_FALSE(found);
                } else {
                    ASSERT_TRUE(found);
                    EXPECT_EQ(found->base, carried);
                    const std::vector<std::size_t> expected =
                        StartCodeEndsByBytes(next.subspan(carried));
                    EXPECT_FALSE(expected.empty());
                    EXPECT_EQ(std::vector<std::size_t>(found->ends.begin(), found->ends.end()),
                              expected);
                }
                tail = next.last(std::min<std::size_t>(64, next.size()));
            }
        }
        std::fclose(in);
    }
    // Not asked for: none.
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    {
        fstool::ReadAhead ahead(in, 64, 0);
        ahead.Next({});
        EXPECT_FALSE(ahead.StartCodesFound());
    }
    std::fclose(in);
}

// The NAL units of each frame's data, as the reader gives them from the
// start codes its read-ahead found, are those that a search of the data
// finds: frames that straddle two pieces, start codes at the data's first
// and last bytes, four-byte start codes whose first zero is the data's first
// byte, data of zeros before its first start code, frames with none.
TEST(StreamReaderTest, NalUnitsOfFramesAreThoseSearched) {
    using Use = fstool::StreamReader::ReadAheadUse;
    const Bytes shapes[] = {
        {0, 0, 0, 1, 9, 0xF0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 1, 0x65, 0x88, 0x84},
        {0, 0, 1, 0x41, 0x9A, 0, 0, 1},
        {0, 0, 0, 0, 0, 1, 6, 5, 0, 0, 3, 0, 0, 1, 1, 0x80},
        {1, 2, 3, 4},
        {},
    };
    const fs::path dir = FreshDir("stream_reader_nal_units");
    const fs::path file = dir / "nals.fss";
    Append(file, framebuild::MakeStreamHeader(1, 21, 25));
    std::uint64_t written = 88;
    for (std::uint32_t id = 0; written < (20u << 20); ++id) {
        // Random-looking slice bytes after the shape, of a size that moves
        // the frames across the pieces' ends.
        Bytes data = shapes[id % std::size(shapes)];
        const std::size_t filler = 3000 + (id * 7919u) % 9000;
        for (std::size_t k = 0; k < filler; ++k) {
            data.push_back(static_cast<std::uint8_t>(((id + k) * 2654435761u) >> 13) | 0x10);
        }
        if (id % 3 == 0) data.insert(data.end(), {0, 0, 1, 0x0C});  // at the very end
        framebuild::FrameOptions options;
        options.frameId = id;
        const Bytes frame = framebuild::MakeFrame(data, options);
        Append(file, frame);
        written += frame.size();
    }
    fstool::StreamReader reader(file.string(), false, Use::Always, true);
    std::size_t withUnits = 0;
    while (reader.Next()) {
        SCOPED_TRACE("frame " + std::to_string(reader.FrameIndex()));
        const std::span<const std::uint8_t> data =
            std::as_const(reader).Frame().subspan(SA_FRAME_HEADER_SIZE, reader.Header().dataLen);
        const std::vector<framebuild::NalUnit> given = reader.NalUnitsOf(data);
        const std::vector<framebuild::NalUnit> searched = framebuild::SplitNalUnits(data);
        ASSERT_EQ(given.size(), searched.size());
        for (std::size_t n = 0; n < given.size(); ++n) {
            EXPECT_EQ(given[n].offset, searched[n].offset);
            EXPECT_EQ(given[n].size, searched[n].size);
            EXPECT_EQ(given[n].startCodeSize, searched[n].startCodeSize);
        }
        withUnits += given.empty() ? 0 : 1;
    }
    EXPECT_GT(withUnits, 1000u);
}

}  // namespace
