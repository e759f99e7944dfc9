// `report FILE -o OUT.html`: one self-contained HTML page that shows a
// recording at a glance (report_html.h), gathered in one pass over the file
// in bounded memory (report_model.h).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/errors.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"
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
    if (d.interlaced) out.resolution += " (interlaced)";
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
// readable one.
std::optional<report::VideoFormat> FormatOf(framebuild::Codec codec,
                                            std::span<const std::uint8_t> data,
                                            const std::vector<framebuild::NalUnit>& nals) {
    try {
        const std::optional<StreamDetails> sps = FirstSps(codec, data, nals);
        if (!sps) return std::nullopt;
        const report::StreamDetails text = Describe(*sps);
        return report::VideoFormat{CodecTitle(sps->codec), text.resolution, text.profile,
                                   text.bitDepth + ", " + text.chroma};
    } catch (const SpsError&) {
        return std::nullopt;
    }
}

}  // namespace

int RunReport(const ReportOptions& options) {
    OutputFile out(options.out, {options.force, ModeFromInput(options.file)}, options.file);
    TextOutput messages = MessagesOutput(out.IsStandardOutput());
    StreamReader reader(options.file, options.resync, StreamReader::ReadAheadUse::Always, true);
    FrameReading reading(options.key);

    report::Model model;
    model.file = std::filesystem::path(options.file).filename().string();
    model.fileSize = reader.FileSize();
    model.header = StreamHeaderValues(reader.StreamHeader());
    model.keyGiven = reading.HasKey();
    model.gapSeconds = GapSeconds(model.header);
    report::Collector collector(model);
    Progress progress("report", reader.FileSize(), false);

    FirstFrame first = ReadFirstFrame(reader, reading, options.codec, model.header);
    std::optional<InputError> damage = first.damage;
    bool more = first.read;
    Readability readability = first.readability;
    std::span<const std::uint8_t> readable = first.readable;
    const CodecChoice codec = first.codec;
    model.codec = codec.name;
    model.codecFrom = codec.source;
    VideoDetails video;
    try {
        for (; more; more = !options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
            collector.Skipped(reader.TakeSkipped());
            progress.Update(reader.Position());
            const FrameHeader& h = reader.Header();
            if (reader.FrameIndex() > 0) readable = reading.Read(reader.Frame(), h, readability);
            const std::span<const std::uint8_t> frame =
                readable.empty() ? std::span<const std::uint8_t>(reader.Frame()) : readable;
            report::FrameFacts facts;
            facts.time = StreamInfoOf(reader.StreamHeader(), frame).uiAbsTime;
            if (!options.frames.Selects(reader.FrameIndex(), facts.time)) continue;
            facts.index = reader.FrameIndex();
            facts.offset = reader.FrameOffset();
            facts.frameLen = h.frameLen;
            facts.frameType = h.frameType;
            facts.frameId = h.frameId;
            facts.headerTime = h.absTime;
            facts.encrypted = h.Encrypted();
            facts.readable = !readable.empty();
            std::vector<UserDataItem> items;
            if (facts.readable) {
                const std::span<const std::uint8_t> data = FrameData(readable, h);
                const std::vector<framebuild::NalUnit> nals = reader.NalUnitsOf(data);
                video.Look(codec.Codec(), facts.index, data, nals);
                facts.keyFrame = NalsOf(codec.Codec(), data, nals).keyFrame;
                facts.format = FormatOf(codec.Codec(), data, nals);
                items = FrameUserData(readable, codec.videoType, GET_USERDATA_INFO_ALL);
            }
            collector.Frame(std::move(facts), std::move(items));
        }
        collector.Skipped(reader.TakeSkipped());
    } catch (const InputError& error) {
        damage = error;
    }
    if (damage) model.error = damage->what();
    model.details = DetailsOf(video);
    collector.Finish();
    progress.Finish();

    const std::string html = report::RenderHtml(model);
    out.Write({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
    out.Commit();
    messages.Printf("wrote %s: %s, %s of HTML\n",
                    out.IsStandardOutput() ? "standard output" : out.Name().c_str(),
                    Plural(model.frames, "frame", "frames").c_str(),
                    Plural(html.size(), "byte", "bytes").c_str());
    messages.Flush();
    if (damage) throw *damage;
    return ResyncStatus(reader);
}

}  // namespace fstool
