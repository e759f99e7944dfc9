// `decrypt FILE -o OUT`: a new stream with every encrypted frame decrypted
// and marked clear, every other frame copied as it is. FILE is only read;
// OUT appears whole or not at all.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "frame_header.h"
#include "key_input.h"
#include "library_calls.h"
#include "output_file.h"
#include "platform.h"
#include "progress.h"
#include "stream_reader.h"

namespace fstool {

namespace {

struct Counts {
    std::size_t decrypted = 0;
    std::size_t clear = 0;
    std::vector<std::size_t> failed;  // frame indices
};

std::string FrameList(const std::vector<std::size_t>& frames) {
    constexpr std::size_t kShown = 10;
    std::string text;
    for (std::size_t i = 0; i < frames.size() && i < kShown; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(frames[i]);
    }
    if (frames.size() > kShown) text += ", ...";
    return text;
}

void PrintCounts(const Counts& counts) {
    std::printf("decrypted:     %zu\n", counts.decrypted);
    std::printf("not encrypted: %zu\n", counts.clear);
    std::printf("failed:        %zu", counts.failed.size());
    if (!counts.failed.empty()) {
        // SA_DecryptOneFrame cannot tell the two apart: the start code
        // check fails either way.
        std::printf(" (wrong key or damaged frame: frame %s)", FrameList(counts.failed).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int RunDecrypt(const DecryptOptions& options) {
    CheckOutputPath(options.file, options.out);
    StreamReader reader(options.file);
    const Key key = ObtainKey(options.key);

    OutputFile out(options.out);
    out.Write(reader.StreamHeader());
    Counts counts;
    Progress progress("decrypt", reader.FileSize(), false);
    while (!options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
        if (reader.FrameIndex() < options.frames.first) continue;
        std::span<std::uint8_t> frame = reader.Frame();
        const std::int32_t rc =
            reader.Header().Encrypted() ? DecryptFrame(frame, key.Bytes()) : SA_OK;
        if (rc != SA_OK && rc != SA_DECRYPT_ERR_FAILED) {
            throw InputError(reader.Path(), reader.FrameOffset(),
                             "frame " + std::to_string(reader.FrameIndex()) +
                                 ": SA_DecryptOneFrame returned " + std::to_string(rc));
        }
        // By the time the frame tells once decrypted, as info shows it.
        if (options.frames.ByTime() &&
            !options.frames.Selects(reader.FrameIndex(),
                                    StreamInfoOf(reader.StreamHeader(), frame).uiAbsTime)) {
            continue;
        }
        if (!reader.Header().Encrypted()) {
            ++counts.clear;
        } else if (rc == SA_OK) {
            framebuild::SetEncryptionBits(frame, 0);
            ++counts.decrypted;
        } else {
            // The frame is left as it was, still marked encrypted.
            counts.failed.push_back(reader.FrameIndex());
        }
        out.Write(frame);
        progress.Update(reader.Position());
        if (platform::Interrupted()) throw InterruptedError();
    }
    progress.Finish();

    PrintCounts(counts);
    if (!counts.failed.empty() && !options.keepFailed) {
        const std::size_t encrypted = counts.decrypted + counts.failed.size();
        const bool all = counts.decrypted == 0;
        throw InputError(
            reader.Path(), std::nullopt,
            std::to_string(counts.failed.size()) + " of " + std::to_string(encrypted) +
                " encrypted frames failed to decrypt (" +
                (all ? "most likely a wrong key" : "wrong key or damaged frame") + "); " +
                options.out +
                " not written (--keep-failed writes it with those frames as they are)");
    }
    if (platform::Interrupted()) throw InterruptedError();
    out.Commit();
    std::printf("wrote %s\n", options.out.c_str());
    return kExitOk;
}

}  // namespace fstool
