// `pack ANNEXB -o OUT --codec h264|h265`: a stream file with one frame per
// access unit of an Annex B elementary stream, each with a time item in its
// user data, every frame encrypted when a key is given.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "building/frame_rate.h"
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
#include "video/colour_names.h"
#include "video/frame_nals.h"

namespace fstool {

namespace {

// Turns --start-time into seconds since 1970 that fit the 32-bit time of a frame. No option means
// the clock at the moment of the run; an option with empty text is an error and not "now".
// Anything ParseUtc takes comes back unchanged, the rest ends in ArgumentError.
std::uint32_t StartSeconds(const std::optional<std::string>& given) {
    if (!given) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // A clock set before 1970 gives a negative count, which the unsigned cast would turn into
        // a time far in the future; such a clock counts as 0.
        return now < 0 ? 0u : static_cast<std::uint32_t>(now);
    }
    const std::string& text = *given;
    if (text.empty()) {
        throw ArgumentError(
            "--start-time \"\": an empty time: give YYYY-MM-DDTHH:MM:SSZ or "
            "seconds since 1970, or leave --start-time out for now");
    }
    const std::optional<std::uint32_t> seconds = ParseUtc(text);
    if (!seconds) {
        // The reason may be empty; the message then ends after the general rule, with no dangling
        // colon.
        const std::string why = WhyNotUtc(text);
        throw ArgumentError(
            "--start-time " + text +
            ": not a UTC time YYYY-MM-DDTHH:MM:SSZ from 1970 to 2106-02-07T06:28:15Z,"
            " nor a count of seconds" +
            (why.empty() ? std::string() : ": " + why));
    }
    return *seconds;
}

// The access units whose NAL headers judge a codec that was given.
constexpr std::size_t kUnitsToJudge = 8;

// Returns quietly when there is at least one slice and more than half of the NAL units fit the
// codec; otherwise throws InputError. The half itself is not enough: 5 fitting of 8 pass (10 > 8),
// 4 of 8 fail (8 > 8 is false).
void CheckFit(const HeaderFit& fit, framebuild::Codec codec, const std::string& path,
              std::size_t units) {
    if (fit.slices > 0 && fit.fitting * 2 > fit.total) return;
    const framebuild::Codec other =
        codec == framebuild::Codec::H264 ? framebuild::Codec::H265 : framebuild::Codec::H264;
    // A missing slice is named first, whatever the share of fitting units. Otherwise the misfits
    // are counted: with 4 of 10 fitting the text says "6 of the 10 NAL units".
    const std::string what = fit.slices == 0
                                 ? "no " + std::string(CodecName(codec)) + " slice in the first " +
                                       Plural(units, "access unit", "access units")
                                 : std::to_string(fit.total - fit.fitting) + " of the " +
                                       std::to_string(fit.total) + " NAL units of the first " +
                                       Plural(units, "access unit", "access units") + " are no " +
                                       CodecName(codec) + " NAL units";
    // No offset is given, because the verdict is about the units together and not about one place
    // in the file.
    throw InputError(path, std::nullopt,
                     what + ": the stream is not " + CodecName(codec) + " as --codec says (is it " +
                         CodecName(other) + "?)");
}

// The rate of the VUI timing of the first access unit's SPS; nullopt
// without one, or outside the rates --fps takes.
std::optional<FrameRate> StreamTimingRate(framebuild::Codec codec,
                                          std::span<const std::uint8_t> unit,
                                          const std::vector<framebuild::NalUnit>& nals) {
    // An SPS that cannot be parsed counts as a stream without timing, so the rate falls back to
    // --fps or the default instead of ending the run.
    try {
        const std::optional<StreamDetails> sps = FirstSps(codec, unit, nals);
        if (!sps) return std::nullopt;
        const std::optional<Ratio> rate = VuiFrameRate(codec == framebuild::Codec::H264, sps->vui);
        if (!rate) return std::nullopt;
        return FrameRateOf(rate->num, rate->den);
    } catch (const SpsError&) {
        return std::nullopt;
    }
}

// The rate the frames are stamped with and where it came from: --fps, else
// the stream's own timing, else 25.
struct ChosenRate {
    // ChooseRate leaves this as constructed when neither --fps nor the stream gives a rate, so the
    // default value of FrameRate is the fallback of 25.
    FrameRate rate;
    const char* from = "default";
    std::optional<FrameRate> stream;  // the stream's timing, when it has one
};

// Picks by precedence and keeps the stream's rate beside the choice, so that the JSON summary can
// show both. A contradiction between the two is a warning; packing goes on with --fps.
ChosenRate ChooseRate(const std::optional<FrameRate>& given, std::optional<FrameRate> stream,
                      const std::string& path) {
    ChosenRate chosen;
    chosen.stream = stream;
    if (given) {
        chosen.rate = *given;
        chosen.from = "--fps";
        // Numerator and denominator must both match to stay quiet: --fps 30 against a stream of
        // 30000/1001 warns, though the two differ by a thousandth.
        if (stream &&
            (stream->numerator != given->numerator || stream->denominator != given->denominator)) {
            std::fflush(stdout);  // in order with what was printed before
            std::fprintf(stderr,
                         "framescope: warning: %s: --fps %s contradicts the stream's own timing "
                         "(%s frames a second): the times follow --fps\n",
                         path.c_str(), given->Text().c_str(), stream->Text().c_str());
        }
    } else if (stream) {
        chosen.rate = *stream;
        chosen.from = "stream timing";
    }
    return chosen;
}

struct PackOptions {
    std::string annexb;
    std::string out;
    std::string codec;
    std::optional<FrameRate> fps;          // --fps; none: the stream's timing, else 25
    std::optional<std::string> startTime;  // none: now
    KeyOptions key;
    bool force = false;
    bool json = false;
};

// Settles the options first, then makes one frame of each access unit in stream order and writes
// it at once, so that no more than the current frame is held here. Problems found on the way are
// thrown before out.Commit(), which is reached after the last check. The summary follows the
// commit and so speaks of output that is complete.
int RunPack(const PackOptions& options, CommandRun& run) {
    // Stays empty when --codec was not given; the reader then settles the codec itself and the
    // CheckFit calls are skipped.
    std::optional<framebuild::Codec> requested;
    if (options.codec == "h264") requested = framebuild::Codec::H264;
    if (options.codec == "h265") requested = framebuild::Codec::H265;
    // The time and the key are settled before the output is opened, so a bad value of either fails
    // without touching OUT.
    const std::uint32_t start = StartSeconds(options.startTime);
    std::vector<std::uint8_t> keyBytes;
    const bool encrypt = ReadGivenKey(options.key, keyBytes);
    const Key key(std::move(keyBytes));
    OutputFile out(options.out, {options.force, ModeFromInput(options.annexb)}, options.annexb);
    // The stream may itself go to standard output, where summary text would end up among its
    // bytes; hence the question where messages go.
    TextOutput messages = MessagesOutput(out.IsStandardOutput());

    AccessUnitReader units(options.annexb, requested);
    Progress progress("pack", units.FileSize(), false);
    ChosenRate chosen;
    // A reference into `chosen`, which is filled in at the first access unit: the assignment there
    // changes what `rate` shows. A copy here would keep the default rate for all frames.
    const FrameRate& rate = chosen.rate;
    bool started = false;
    std::size_t frames = 0;
    std::size_t replaced = 0;  // access units that carried user data already
    HeaderFit fit;
    std::size_t encrypted = 0;
    std::size_t tooShort = 0;          // frames under the 96 bytes that encryption covers
    KnownParameterSets parameterSets;  // for the key frames of units without their own
    while (units.Next()) {
        const framebuild::Codec codec = units.Codec();
        // The stream header needs the codec and the rate, and the stream's own timing is known
        // only once its first access unit is read. The header therefore goes out here, ahead of
        // the first frame.
        if (!started) {
            chosen = ChooseRate(options.fps, StreamTimingRate(codec, units.Unit(), units.Nals()),
                                units.Path());
            out.Write(ToolStreamHeader(codec, rate.HeaderWord()));
            started = true;
        }
        FramePlan plan;
        plan.frameId = static_cast<std::uint32_t>(frames);
        // Added in 64 bits so that a sum past the 32-bit range is noticed instead of wrapping to
        // 1970. Starting at 4294967290, a frame 10 s in would get 4294967300, above the limit of
        // 4294967295, and is refused.
        const std::uint64_t seconds = std::uint64_t{start} + rate.SecondsAt(frames);
        if (seconds > UINT32_MAX) {
            throw InputError(units.Path(), units.UnitOffset(),
                             "access unit " + std::to_string(frames) +
                                 ": its time would lie past 2106-02-07T06:28:15Z");
        }
        plan.seconds = static_cast<std::uint32_t>(seconds);
        // A codec that was given is checked against the NAL headers of the
        // first access units: most of them, and a slice, must be the codec's.
        if (requested && frames < kUnitsToJudge) {
            AddHeaderFit(codec, units.Unit(), units.Nals(), fit);
            // `frames` does not count the current unit yet, so this is true once, at index 7 with
            // eight units added up. The frames before it are already written to `out`, but a throw
            // here comes before the commit.
            if (frames + 1 == kUnitsToJudge) CheckFit(fit, codec, units.Path(), frames + 1);
        }
        // Asked of the source unit, because the frame built below carries user data of its own in
        // any case.
        if (HasUserDataSei(codec, units.Unit(), units.Nals())) ++replaced;
        framebuild::Bytes frame;
        try {
            // The same parameter sets go into each call, in stream order, so a later unit can rely
            // on sets that an earlier one brought.
            frame = BuildFrame(codec, units.Unit(), units.Nals(), plan, &parameterSets);
        } catch (const std::length_error& error) {
            // BuildFrame does not know the position in the file; the unit's index and offset are
            // added here to make it an input error that can be located.
            throw InputError(units.Path(), units.UnitOffset(),
                             "access unit " + std::to_string(frames) + ": " + error.what());
        }
        // EncryptFrame changes the frame in place, so it must come before the write. A frame of 95
        // bytes stays plain even with a key and is counted in tooShort, so one output can hold
        // both kinds; 96 bytes are enough.
        if (encrypt && frame.size() >= kMinEncryptableFrame) {
            framebuild::EncryptFrame(frame, key.Bytes());
            ++encrypted;
        } else if (encrypt) {
            ++tooShort;
        }
        out.Write(frame);
        ++frames;
        progress.Update(units.BytesRead());
        // Asked between whole frames; the exception skips the commit below.
        if (platform::Interrupted()) throw InterruptedError();
    }
    progress.Finish();
    // Streams shorter than eight units never reach the check in the loop and are judged here on
    // what they have. With exactly eight the loop has judged already, and with none there is
    // nothing to judge.
    if (requested && frames > 0 && frames < kUnitsToJudge) {
        CheckFit(fit, units.Codec(), units.Path(), frames);
    }
    out.Commit();
    const std::string outName = out.IsStandardOutput() ? "standard output" : out.Name();
    if (options.json) {
        // "fps" is the word written into the stream header, "frame_rate" the rate as text.
        // "stream_frame_rate" keeps the stream's own timing even when --fps overrides it, and is
        // null without one.
        const Json summary = {
            {"schema", kJsonSchemaVersion},
            {"command", "pack"},
            {"input", units.Path()},
            {"output", outName},
            {"codec", CodecName(units.Codec())},
            {"codec_from", units.CodecSource()},
            {"fps", rate.HeaderWord()},
            {"frame_rate", rate.Text()},
            {"frame_rate_from", chosen.from},
            {"stream_frame_rate", chosen.stream ? Json(chosen.stream->Text()) : Json(nullptr)},
            {"start_time", IsoUtc(start)},
            {"start_seconds", start},
            {"frames", frames},
            {"encrypted", encrypted},
            {"too_short_to_encrypt", tooShort},
            {"replaced_user_data", replaced},
            {"error", nullptr}};
        messages.Write(JsonText(summary) + "\n");
        // Set after the write, so that a write that throws leaves it unset.
        run.documentWritten = true;
    } else {
        messages.Printf("wrote %s: %s (%s from %s, %s per second (%s), from %s), %zu encrypted",
                        outName.c_str(), Plural(frames, "frame", "frames").c_str(),
                        CodecName(units.Codec()), units.CodecSource().c_str(), rate.Text().c_str(),
                        chosen.from, IsoUtc(start).c_str(), encrypted);
        if (tooShort > 0) {
            messages.Printf(", %zu too short to encrypt (under 96 bytes)", tooShort);
        }
        if (replaced > 0) {
            messages.Printf(", user data replaced in %s (it was there before)",
                            Plural(replaced, "frame", "frames").c_str());
        }
        messages.Write("\n");
    }
    messages.Flush();
    return kExitOk;
}

}  // namespace

Command AddPackCommand(CLI::App& app, SharedOptions& shared) {
    // Shared because the option callbacks and the returned command run after this function has
    // returned; their copies of the pointer keep the options alive.
    auto options = std::make_shared<PackOptions>();
    CLI::App* command =
        app.add_subcommand("pack", "a stream file from an H.264/H.265 Annex B stream");
    command->footer(ExitStatusHelp({"OUT written",
                                    "input that is no Annex B stream, a --codec it contradicts, a "
                                    "failed write (OUT not written)"}));
    command->add_option("ANNEXB", options->annexb, "elementary stream (- reads standard input)")
        ->required();
    command->add_option("-o,--output", options->out, kOutHelp)->required();
    AddCodec(*command, options->codec,
             "codec of the elementary stream (default: from its parameter sets)");
    command
        ->add_option_function<std::string>(
            "--fps", [options](const std::string& value) { options->fps = ParseFrameRate(value); },
            "frames per second, N or N/D (30000/1001 for 29.97; default: the stream's own "
            "timing, else 25)")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // An empty string means valid to CLI11, which runs this check before the callback
                // above. Without it a malformed rate would be stored as nullopt, which RunPack
                // takes for no --fps at all.
                if (ParseFrameRate(value)) return {};
                return value +
                       " is not a frame rate: N or N/D frames a second (30000/1001 for 29.97), "
                       "from 1 to 1000";
            },
            "N[/D]"));
    // The raw text is kept and parsed in StartSeconds; being optional, it tells an empty value
    // from an option left out.
    command->add_option_function<std::string>(
        "--start-time", [options](const std::string& value) { options->startTime = value; },
        "time of the first frame, YYYY-MM-DDTHH:MM:SSZ or seconds since 1970 (default: now)");
    AddKeyOptions(*command, options->key, shared);
    AddForce(*command, options->force);
    AddJson(*command, options->json, "the summary as one JSON object");
    return {command, [options](CommandRun& run) { return RunPack(*options, run); }};
}

}  // namespace fstool
