// `report FILE -o OUT.html`: one self-contained HTML page that shows a
// recording at a glance (report_html.h), gathered in one pass over the file
// in bounded memory (report_model.h).
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/many_files.h"
#include "cli/option_helpers.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/frame_reading.h"
#include "reading/frame_walk.h"
#include "reading/library_calls.h"
#include "report/report_html.h"
#include "report/report_model.h"
#include "video/frame_nals.h"

namespace fstool {

namespace {

// Three frame intervals, at least 2 s (times are whole seconds): word4 holds
// the frames per second in files that `pack` writes.
std::uint32_t GapSeconds(const tStreamInfo& header) {
    if (header.uiWord4 == 0 || header.uiWord4 > 1000) return 2;
    return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::ceil(3.0 / header.uiWord4)));
}

report::StreamDetails Describe(const StreamDetails& d) {
    report::StreamDetails out;
    out.resolution = std::to_string(d.width) + " x " + std::to_string(d.height);
    if (d.Interlaced()) out.resolution += " (interlaced)";
    out.profile = d.profile + ", level " + d.level;
    if (!d.tier.empty()) out.profile += ", " + d.tier + " tier";
    out.bitDepth = d.bitDepthLuma == d.bitDepthChroma
                       ? std::to_string(d.bitDepthLuma) + " bit"
                       : std::to_string(d.bitDepthLuma) + " bit luma, " +
                             std::to_string(d.bitDepthChroma) + " bit chroma";
    out.chroma = d.chromaFormat;
    return out;
}

report::StreamDetails DetailsOf(const VideoDetails& video) {
    if (video.details) return Describe(*video.details);
    report::StreamDetails out;
    out.missing = video.error.empty() ? "no sequence parameter set found"
                                      : "sequence parameter set unreadable: " + video.error;
    return out;
}

std::string CodecTitle(framebuild::Codec codec) {
    return codec == framebuild::Codec::H265 ? "H.265" : "H.264";
}

// The picture format of the frame's sequence parameter set, if it holds a
// readable one; `fieldOrder` is the frame's.
std::optional<report::VideoFormat> FormatOf(framebuild::Codec codec,
                                            std::span<const std::uint8_t> data,
                                            const std::vector<framebuild::NalUnit>& nals,
                                            const std::string& fieldOrder) {
    try {
        std::optional<StreamDetails> sps = FirstSps(codec, data, nals);
        if (!sps) return std::nullopt;
        sps->fieldOrder = fieldOrder;
        const report::StreamDetails text = Describe(*sps);
        return report::VideoFormat{CodecTitle(sps->codec), text.resolution, text.profile,
                                   text.bitDepth + ", " + text.chroma};
    } catch (const SpsError&) {
        return std::nullopt;
    }
}

struct ReportOptions {
    FileArguments files;
    std::string out;
    std::string codec;
    SelectionText selection;
    KeyOptions key;  // optional: without it encrypted frames stay unread
    bool resync = false;
    bool force = false;
};

// The page of `file`, written to `page`.
int RunReport(const ReportOptions& options, const std::string& file, const std::string& page,
              const std::function<std::optional<Key>()>& key) {
    OutputFile out(page, {options.force, ModeFromInput(file)}, file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    WalkOptions settings(file, options.resync, options.selection.Parse(), "report");
    settings.findStartCodes = true;
    settings.codec = options.codec;
    settings.skippedToStandardError = false;
    // Frames before the selection hand their parameter sets to the frames after them.
    settings.unselectedToo = true;
    settings.notWritten = "; " + page + " not written";
    FrameWalk walk(settings, key());

    report::Model model;
    model.file = std::filesystem::path(file).filename().string();
    model.fileSize = walk.Reader().FileSize();
    model.header = StreamHeaderValues(walk.Reader().StreamHeader());
    model.keyGiven = walk.HasKey();
    model.gapSeconds = GapSeconds(model.header);
    report::Collector collector(model);

    model.codec = walk.Codec().name;
    model.codecFrom = walk.Codec().source;
    VideoDetails video;
    KnownParameterSets parameterSets;  // for the key frames of frames without their own
    framebuild::Codec setsCodec = walk.Codec().Codec();  // what they were read as
    std::exception_ptr failure;
    try {
        while (walk.Next()) {
            collector.Skipped(walk.TakeSkipped());
            const WalkedFrame& f = walk.Frame();
            report::FrameFacts facts;
            if (walk.Codec().Codec() != setsCodec) {
                // Another codec's parameter sets tell nothing of this one's slices.
                parameterSets = KnownParameterSets();
                setsCodec = walk.Codec().Codec();
            }
            if (!f.selected) {
                if (!f.readable.empty()) {
                    const std::span<const std::uint8_t> data = f.Data();
                    AddParameterSets(setsCodec, data, walk.Reader().NalUnitsOf(data),
                                     parameterSets);
                }
                continue;
            }
            facts.time = f.Seconds();
            facts.index = f.index;
            facts.offset = f.offset;
            facts.frameLen = f.header.frameLen;
            facts.frameType = f.header.frameType;
            facts.frameId = f.header.frameId;
            facts.headerTime = f.header.absTime;
            facts.encrypted = f.header.Encrypted();
            facts.readable = !f.readable.empty();
            std::vector<UserDataItem> items;
            if (facts.readable) {
                const CodecChoice& codec = walk.Codec();  // the frame's segment's
                const std::span<const std::uint8_t> data = f.Data();
                const std::vector<framebuild::NalUnit> nals = walk.Reader().NalUnitsOf(data);
                video.Look(codec.Codec(), facts.index, data, nals);
                const FrameNals frameNals = NalsOf(codec.Codec(), data, nals, &parameterSets);
                facts.keyFrame = frameNals.keyFrame;
                facts.format = FormatOf(codec.Codec(), data, nals, frameNals.fieldOrder);
                items = FrameUserData(f.readable, codec.videoType, GET_USERDATA_INFO_ALL);
            }
            collector.Frame(std::move(facts), std::move(items));
        }
        collector.Skipped(walk.TakeSkipped());
    } catch (const InputError& error) {
        // A key that fits no frame: the page shows what was read.
        model.error = error.what();
        failure = std::current_exception();
    }
    // Damage shows on the page with what was read before it; a key that
    // fits no frame or a selection of nothing writes no page.
    int status = kExitOk;
    if (!failure && walk.Damage()) {
        model.error = walk.Damage()->what();
    } else if (!failure) {
        status = walk.Finish();
    } else {
        std::rethrow_exception(failure);
    }
    model.details = DetailsOf(video);
    collector.Finish();

    const std::string html = report::RenderHtml(model);
    out.Write({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
    out.Commit();
    messages.Printf("wrote %s: %s, %s of HTML\n",
                    out.IsStandardOutput() ? "standard output" : out.Name().c_str(),
                    Plural(model.frames, "frame", "frames").c_str(),
                    Plural(html.size(), "byte", "bytes").c_str());
    messages.Flush();
    return walk.Damage() ? walk.Finish() : status;
}

// Many files: one page per file in the folder OUT, named after the file
// ("rec.fss" gives "rec.fss.html"). The folder, the selection, the key and
// the names of the pages are checked before any file is read.
int RunReportFiles(const ReportOptions& options) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.out, error)) {
        throw UsageError("with several files, -o names the folder of their pages, which " +
                         options.out + " is not");
    }
    options.selection.Parse();
    const std::optional<Key> key = GivenKey(options.key);
    const std::vector<std::string> files = ExpandFiles(options.files);
    std::map<std::string, std::string> pages;  // page: the file it is of
    for (const std::string& file : files) {
        const std::string page = (std::filesystem::path(options.out) /
                                  (std::filesystem::path(file).filename().string() + ".html"))
                                     .string();
        const auto [at, added] = pages.emplace(page, file);
        if (!added) {
            throw UsageError(file + " and " + at->second + " would both have the page " + page);
        }
    }
    std::map<std::string, std::string> pageOf;
    for (const auto& [page, file] : pages) pageOf.emplace(file, page);
    return RunFiles(
        files, {"report", false, options.files.Jobs()}, [&](const std::string& file, CommandRun&) {
            return RunReport(options, file, pageOf.at(file), [&] { return CopyKey(key); });
        });
}

}  // namespace

Command AddReportCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* command =
        app.add_subcommand("report", "one self-contained HTML page that shows the recording");
    command->footer(
        ExitStatusHelp({"page written",
                        "damaged input (the page shows what was read before it), "
                        "unreadable input, a failed write, a key that fits no frame "
                        "(no page)",
                        "a selection that selects nothing", nullptr, "--resync skipped damage"}) +
        kManyFilesStatusHelp);
    AddFileArguments(*command, options->files,
                     "stream files, only read (- reads standard input, as the only FILE), or "
                     "folders with --recursive");
    command
        ->add_option("-o,--output", options->out,
                     "the HTML page (- writes standard output); with several files, the folder "
                     "of their pages")
        ->required();
    AddCodec(*command, options->codec);
    AddSelection(*command, options->selection);
    AddKeyOptions(*command, options->key, shared);
    AddResync(*command, options->resync);
    AddForce(*command, options->force);
    return {command, [options](CommandRun&) {
                if (!options->files.Many()) {
                    return RunReport(*options, options->files.Single(), options->out,
                                     [&] { return GivenKey(options->key); });
                }
                return RunReportFiles(*options);
            }};
}

}  // namespace fstool
