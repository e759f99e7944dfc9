// `pack ANNEXB -o OUT --codec h264|h265`: a stream file with one frame per
// access unit of an Annex B elementary stream, each with a time item in its
// user data, every frame encrypted when a key is given.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "building/stream_builder.h"
#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/option_helpers.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/json_output.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/key_input.h"
#include "video/access_unit_reader.h"
#include "video/codec_detect.h"

namespace fstool {

namespace {

std::uint32_t StartSeconds(const std::string& text) {
    if (text.empty()) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return now < 0 ? 0u : static_cast<std::uint32_t>(now);
    }
    const std::optional<std::uint32_t> seconds = ParseUtc(text);
    if (!seconds) {
        throw UsageError("--start-time " + text +
                         ": not a UTC time YYYY-MM-DDTHH:MM:SSZ from 1970 to 2106-02-07T06:28:15Z,"
                         " nor a count of seconds");
    }
    return *seconds;
}

struct PackOptions {
    std::string annexb;
    std::string out;
    std::string codec;
    unsigned fps = 25;
    std::string startTime;  // empty: now
    KeyOptions key;
    bool force = false;
    bool json = false;
};

int RunPack(const PackOptions& options, CommandRun& run) {
    std::optional<framebuild::Codec> requested;
    if (options.codec == "h264") requested = framebuild::Codec::H264;
    if (options.codec == "h265") requested = framebuild::Codec::H265;
    const std::uint32_t start = StartSeconds(options.startTime);
    std::vector<std::uint8_t> keyBytes;
    const bool encrypt = ReadGivenKey(options.key, keyBytes);
    const Key key(std::move(keyBytes));
    OutputFile out(options.out, {options.force, ModeFromInput(options.annexb)}, options.annexb);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());

    AccessUnitReader units(options.annexb, requested);
    Progress progress("pack", units.FileSize(), false);
    bool started = false;
    std::size_t frames = 0;
    std::size_t encrypted = 0;
    std::size_t tooShort = 0;  // frames under the 96 bytes that encryption covers
    while (units.Next()) {
        const framebuild::Codec codec = units.Codec();
        if (!started) {
            out.Write(ToolStreamHeader(codec, static_cast<std::uint16_t>(options.fps)));
            started = true;
        }
        FramePlan plan;
        plan.frameId = static_cast<std::uint32_t>(frames);
        const std::uint64_t seconds = std::uint64_t{start} + frames / options.fps;
        if (seconds > UINT32_MAX) {
            throw InputError(units.Path(), units.UnitOffset(),
                             "access unit " + std::to_string(frames) +
                                 ": its time would lie past 2106-02-07T06:28:15Z");
        }
        plan.seconds = static_cast<std::uint32_t>(seconds);
        framebuild::Bytes frame;
        try {
            frame = BuildFrame(codec, units.Unit(), units.Nals(), plan);
        } catch (const std::length_error& error) {
            throw InputError(units.Path(), units.UnitOffset(),
                             "access unit " + std::to_string(frames) + ": " + error.what());
        }
        if (encrypt && frame.size() >= kMinEncryptableFrame) {
            framebuild::EncryptFrame(frame, key.Bytes());
            ++encrypted;
        } else if (encrypt) {
            ++tooShort;
        }
        out.Write(frame);
        ++frames;
        progress.Update(units.BytesRead());
        if (platform::Interrupted()) throw InterruptedError();
    }
    progress.Finish();
    out.Commit();
    const std::string outName = out.IsStandardOutput() ? "standard output" : out.Name();
    if (options.json) {
        const Json summary = {{"schema", kJsonSchemaVersion},
                              {"command", "pack"},
                              {"input", units.Path()},
                              {"output", outName},
                              {"codec", CodecName(units.Codec())},
                              {"codec_from", units.CodecSource()},
                              {"fps", options.fps},
                              {"start_time", IsoUtc(start)},
                              {"start_seconds", start},
                              {"frames", frames},
                              {"encrypted", encrypted},
                              {"too_short_to_encrypt", tooShort},
                              {"error", nullptr}};
        messages.Write(JsonText(summary) + "\n");
        run.documentWritten = true;
    } else {
        messages.Printf("wrote %s: %s (%s from %s, %u per second, from %s), %zu encrypted",
                        outName.c_str(), Plural(frames, "frame", "frames").c_str(),
                        CodecName(units.Codec()), units.CodecSource().c_str(), options.fps,
                        IsoUtc(start).c_str(), encrypted);
        if (tooShort > 0) {
            messages.Printf(", %zu too short to encrypt (under 96 bytes)", tooShort);
        }
        messages.Write("\n");
    }
    messages.Flush();
    return kExitOk;
}

}  // namespace

Command AddPackCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command =
        app.add_subcommand("pack", "a stream file from an H.264/H.265 Annex B stream");
    command->footer(ExitStatusHelp(
        "0 OUT written; 1 input that is no Annex B stream, a --codec it contradicts, a failed "
        "write (OUT not written)"));
    command->add_option("ANNEXB", options->annexb, "elementary stream (- reads standard input)")
        ->required();
    command->add_option("-o,--output", options->out, kOutHelp)->required();
    AddCodec(*command, options->codec,
             "codec of the elementary stream (default: from its parameter sets)");
    AddCount(*command, "--fps", options->fps, 1, 1000, "frames per second (default 25)");
    command->add_option("--start-time", options->startTime,
                        "time of the first frame, YYYY-MM-DDTHH:MM:SSZ or seconds since "
                        "1970 (default: now)");
    AddKeyOptions(*command, options->key, shared);
    AddForce(*command, options->force);
    AddJson(*command, options->json, "the summary as one JSON object");
    return {command, [options](CommandRun& run) { return RunPack(*options, run); }};
}

}  // namespace fstool
