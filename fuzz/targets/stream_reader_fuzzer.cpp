// Fuzz target of the command-line tool's stream-file reader: the input is a
// whole stream file (88-byte stream header, then frames back to back).
//
// The input is written to a file and read back frame by frame, as the tool
// reads. It must end either after the last whole frame, having handed over
// exactly the frames a plain walk of the bytes finds (offsets, lengths,
// bytes), or with an InputError at the first fault that names an offset
// inside the file; nothing else may be thrown. Under libFuzzer a tight
// allocation limit (scripts/fuzz) also catches room made for a frame that
// the file cannot hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "frame_fields.h"
#include "fuzz_check.h"
#include "reading/stream_reader.h"
#include "scratch_file.h"

namespace {

namespace fz = fuzzsupport;

struct ExpectedFrame {
    std::size_t offset;
    std::size_t size;
};

// The frames a plain walk finds, and whether the walk ends at a fault.
struct Walk {
    std::vector<ExpectedFrame> frames;
    bool damaged = false;
    std::size_t faultAt = 0;  // where the damaged part begins
};

Walk WalkStream(std::span<const std::uint8_t> file) {
    Walk walk;
    if (file.size() < fz::kStreamHeaderSize) {
        walk.damaged = true;
        return walk;
    }
    std::size_t offset = fz::kStreamHeaderSize;
    while (offset < file.size()) {
        const std::size_t left = file.size() - offset;
        if (left < fz::kFrameHeaderSize) break;
        const fz::HeaderFields header = fz::ReadHeader(file.data() + offset);
        if (!fz::HeaderIsValid(header) || header.frameLen > left) break;
        walk.frames.push_back({offset, header.frameLen});
        offset += header.frameLen;
    }
    walk.damaged = offset < file.size();
    walk.faultAt = offset;
    return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const Walk walk = WalkStream(file);
    fz::WriteScratch(data, size);

    std::size_t read = 0;
    std::optional<std::uint64_t> faultOffset;
    bool faulted = false;
    try {
        fstool::StreamReader reader(fz::ScratchFile().string());
        FUZZ_CHECK(std::equal(file.begin(), file.begin() + fz::kStreamHeaderSize,
                              reader.StreamHeader().begin(), reader.StreamHeader().end()));
        while (reader.Next()) {
            FUZZ_CHECK(read < walk.frames.size());
            const ExpectedFrame& expected = walk.frames[read];
            FUZZ_CHECK(reader.FrameIndex() == read);
            FUZZ_CHECK(reader.FrameOffset() == expected.offset);
            const std::span<const std::uint8_t> frame = reader.Frame();
            FUZZ_CHECK(frame.size() == expected.size);
            FUZZ_CHECK(std::equal(frame.begin(), frame.end(), file.begin() + expected.offset));
            FUZZ_CHECK(reader.Header().frameLen == expected.size);
            ++read;
        }
    } catch (const fstool::InputError& error) {
        faulted = true;
        faultOffset = error.Offset();
    }
    std::remove(fz::ScratchFile().string().c_str());

    FUZZ_CHECK(read == walk.frames.size());
    FUZZ_CHECK(faulted == walk.damaged);
    if (faulted) {
        FUZZ_CHECK(faultOffset.has_value());
        FUZZ_CHECK(*faultOffset >= walk.faultAt && *faultOffset <= size);
    }
    return 0;
}
