// `info FILE`: the stream header's values, the stream's details from its
// first sequence parameter set, one row per frame, then totals and where the
// frame ids break their count. A damaged frame ends the listing; what was
// read before it is shown.
#include <charconv>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/many_files.h"
#include "cli/option_helpers.h"
#include "os/platform.h"
#include "output/frame_id_breaks.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/progress.h"
#include "output/stream_details_text.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "reading/frame_walk.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "video/frame_nals.h"
#include "video/video_segments.h"

namespace fstool {

namespace {

// "time,0001,lpr(2)": the kinds found, with a count where there is more
// than one (outputs for the outputs item).
std::string ItemList(const FrameSummary& frame) {
    if (!frame.Readable()) return ReadabilityName(frame.readability);
    if (frame.items.empty()) return "-";
    std::string text;
    for (const auto& [kind, n] : frame.items) {
        if (!text.empty()) text += ",";
        text += KindName(kind);
        if (n > 1) text += "(" + std::to_string(n) + ")";
    }
    return text;
}

// "time 8, 0001 4, lpr 6"
std::string ItemCounts(const std::vector<std::pair<ItemKind, int>>& items) {
    if (items.empty()) return "none";
    std::string text;
    for (const auto& [kind, n] : items) {
        if (!text.empty()) text += ", ";
        text += KindName(kind) + (" " + std::to_string(n));
    }
    return text;
}

std::string Blocks(const FrameHeader& h) {
    if (h.BlockCount() == 0) return "0";
    return std::to_string(h.BlockCount()) + "x" + std::to_string(h.blockSize);
}

void PrintSegment(const VideoSegment& segment) {
    if (segment.details) {
        StandardOutput().Printf("video: %s (from frame %zu)\n",
                                DetailsText(*segment.details).c_str(), segment.firstFrame);
    } else {
        StandardOutput().Printf(
            "video: the sequence parameter set of frame %zu cannot be read: %s\n",
            segment.firstFrame, segment.error.c_str());
    }
}

// The segments of the frames listed, from the `printed` th on; a word on
// why there is none when none was found.
void PrintVideo(const VideoSegments& video, std::size_t printed) {
    const std::vector<VideoSegment> selected = video.Selected();
    for (std::size_t i = printed; i < selected.size(); ++i) PrintSegment(selected[i]);
    if (!selected.empty()) return;
    if (video.All().empty() && video.UnreadBeforeFirst() > 0) {
        StandardOutput().Printf(
            "video: not known: no readable frame held a sequence parameter "
            "set (%s not read)\n",
            Plural(video.UnreadBeforeFirst(), "encrypted frame", "encrypted frames").c_str());
    } else if (video.All().empty()) {
        StandardOutput().Printf("video: no sequence parameter set in the frames read\n");
    } else {
        // The first SPS came after the frames listed.
        StandardOutput().Printf("video: no sequence parameter set in force in the frames listed\n");
    }
}

// The head shows the segment of frame 0 when frame 0 is listed; the others
// follow the totals.
void PrintHead(const tStreamInfo& v, const CodecChoice& codec, const VideoSegments& video) {
    StandardOutput().Printf("stream header: word0 %u, word2 %u, word4 %u\n", v.uiWord0, v.uiWord2,
                            v.uiWord4);
    StandardOutput().Printf("codec: %s (%s)\n", codec.name.c_str(), codec.source.c_str());
    for (const VideoSegment& segment : video.Selected()) PrintSegment(segment);
    StandardOutput().Printf("\n%5s %10s %4s %10s  %-20s %8s %7s  %-9s  %-3s  %-16s  %s\n", "frame",
                            "offset", "type", "frame_id", "time", "data_len", "blocks", "encrypted",
                            "key", "items", "nal_types");
}

// As printf's "%*llu" and "%-*s" would, without reading a format for each
// of the many rows.
void AppendRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
}

void AppendRight(std::string& out, std::uint64_t value, std::size_t width) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AppendRight(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// One row under the head's columns; `row` is reused from row to row.
void PrintRow(const FrameSummary& f, std::string& row) {
    const FrameHeader& h = f.header;
    const char* key = !f.nals ? "?" : f.nals->keyFrame ? "yes" : "no";
    row.clear();
    AppendRight(row, f.index, 5);
    row += ' ';
    AppendRight(row, f.offset, 10);
    row += ' ';
    AppendRight(row, unsigned{h.frameType}, 4);
    row += ' ';
    AppendRight(row, h.frameId, 10);
    row += "  ";
    AppendLeft(row, IsoUtc(f.time), 20);
    row += ' ';
    AppendRight(row, h.dataLen, 8);
    row += ' ';
    AppendRight(row, Blocks(h), 7);
    row += "  ";
    AppendLeft(row, h.Encrypted() ? "yes" : "no", 9);
    row += "  ";
    AppendLeft(row, key, 3);
    row += "  ";
    AppendLeft(row, ItemList(f), 16);
    row += "  ";
    row += f.nals ? NalTypeList(f.nals->types) : "?";
    row += '\n';
    StandardOutput().Write(row);
}

void PrintSkipped(FrameWalk& walk, std::vector<SkippedRange>* kept) {
    for (SkippedRange& range : walk.TakeSkipped()) {
        if (kept != nullptr) {
            kept->push_back(std::move(range));
        } else {
            StandardOutput().Printf("%s\n", SkippedLine(range).c_str());
        }
    }
}

void PrintTotals(const StreamTotals& t, bool hasKey, const FrameIdBreaks& ids) {
    StandardOutput().Printf(
        "\ntotals: %s (%zu encrypted, %zu not encrypted), %s, %llu bytes of frame data, "
        "%llu extension blocks\n",
        Plural(t.frames, "frame", "frames").c_str(), t.encrypted, t.frames - t.encrypted,
        Plural(t.keyFrames, "key frame", "key frames").c_str(),
        static_cast<unsigned long long>(t.dataBytes), static_cast<unsigned long long>(t.blocks));
    StandardOutput().Printf("items: %s\n", ItemCounts(t.items).c_str());
    if (t.unreadable > 0) {
        StandardOutput().Printf(
            "unreadable: %s encrypted and not read (no key: give --key-file or "
            "--key-env to read them)\n",
            Plural(t.unreadable, "frame", "frames").c_str());
    }
    if (t.wrongKey > 0) {
        StandardOutput().Printf(
            "unreadable: %s that the key did not decrypt (wrong key or damaged frame)\n",
            Plural(t.wrongKey, "frame", "frames").c_str());
    }
    if (hasKey && t.decrypted > 0) {
        StandardOutput().Printf("decrypted in memory: %s\n",
                                Plural(t.decrypted, "frame", "frames").c_str());
    }
    const std::string breaks = ids.Text();
    if (!breaks.empty()) StandardOutput().Printf("%s\n", breaks.c_str());
}

struct InfoOptions {
    FileArguments files;
    std::string codec;  // empty: from the stream header
    SelectionText selection;
    KeyOptions key;  // for the encrypted frames' contents; none: they stay unread
    bool json = false;
    bool resync = false;
};

// One file's listing. `batch`: the file is one of many, its JSON document a
// line with "file".
int RunInfo(const InfoOptions& options, const std::string& file,
            const std::function<std::optional<Key>()>& key, bool batch, CommandRun& run) {
    WalkOptions settings(file, options.resync, options.selection.Parse(), "info");
    settings.findStartCodes = true;
    settings.codec = options.codec;
    settings.writesStandardOutput = true;
    settings.unselectedToo = true;  // the details may come from a frame before the selection
    settings.skippedToStandardError = false;
    FrameWalk walk(settings, key());
    const tStreamInfo headerValues = StreamHeaderValues(walk.Reader().StreamHeader());

    // The first frame comes before the head: the codec may be read from its
    // data, and its parameter sets give the stream's details.
    const CodecChoice codec = walk.Codec();
    VideoSegments video(codec.Codec());
    InfoJsonWriter json(batch ? std::optional<std::string>(file) : std::nullopt);
    if (options.json) {
        json.Begin(headerValues, codec, walk.Reader().FileSize());
        run.documentWritten = true;
    }
    bool headPrinted = false;
    std::size_t videoInHead = 0;  // the segments the head showed
    StreamTotals totals;
    FrameIdBreaks ids;
    // The JSON document lists them after the frames.
    std::vector<SkippedRange> skipped;
    std::vector<SkippedRange>* keep = options.json ? &skipped : nullptr;
    std::string row;
    std::exception_ptr failure;
    Json errorJson = nullptr;
    try {
        while (walk.Next()) {
            const WalkedFrame& f = walk.Frame();
            const std::span<const std::uint8_t> data = f.Data();
            // The NAL units, for the video segments and for the row.
            std::vector<framebuild::NalUnit> nals;
            if (!data.empty()) nals = walk.Reader().NalUnitsOf(data);
            video.Add(f.index, data, nals, f.selected);
            if (!options.json && !headPrinted) {
                // Frame 0's segment comes in the head.
                PrintHead(headerValues, codec, video);
                videoInHead = video.Selected().size();
                headPrinted = true;
            }
            PrintSkipped(walk, keep);
            if (!f.selected) continue;
            std::vector<UserDataItem> items;
            if (!f.readable.empty()) {
                items = FrameUserData(f.readable, codec.videoType, GET_USERDATA_INFO_ALL);
            }
            FrameSummary frame = Summarise(f.index, f.offset, f.header, f.info, items);
            frame.readability = f.readability;
            if (!data.empty()) frame.nals = NalsOf(codec.Codec(), data, nals);
            totals.Add(frame);
            ids.Add(f.index, f.header.frameId);
            if (options.json) {
                json.Frame(frame);
            } else {
                PrintRow(frame, row);
            }
        }
        if (!options.json && !headPrinted) PrintHead(headerValues, codec, video);
        PrintSkipped(walk, keep);
    } catch (const OutputError&) {
        throw;  // the document cannot be closed where it cannot be written
    } catch (const InterruptedError&) {
        if (options.json && !platform::BrokenPipe()) {
            json.End(totals, video, ErrorJson("framescope: interrupted", "interrupted"), nullptr,
                     ids.ToJson());
        }
        throw;
    } catch (const InputError& error) {
        // The key fits no frame: what was read is shown, then the error.
        failure = std::current_exception();
        errorJson = ErrorJson(error);
    }
    // Damage, or a selection of nothing, closes the document too.
    std::optional<int> status;
    if (!failure) {
        try {
            status = walk.Finish();
        } catch (const InputError& error) {
            failure = std::current_exception();
            errorJson = ErrorJson(error);
        } catch (const UsageError& error) {
            failure = std::current_exception();
            errorJson = ErrorJson(std::string("framescope: ") + error.what(), error.what());
        }
    }
    if (options.json) {
        json.End(totals, video, errorJson, options.resync ? &skipped : nullptr, ids.ToJson());
    } else {
        PrintTotals(totals, walk.HasKey(), ids);
        if (options.resync) {
            StandardOutput().Printf("skipped: %zu range%s, %llu bytes\n", walk.SkippedRanges(),
                                    walk.SkippedRanges() == 1 ? "" : "s",
                                    static_cast<unsigned long long>(walk.SkippedBytes()));
        }
        PrintVideo(video, videoInHead);
    }
    StandardOutput().Flush();
    if (failure) std::rethrow_exception(failure);
    return *status;
}

// Many files: the selection and the key are checked once, before any file
// is read.
int RunInfoFiles(const InfoOptions& options) {
    options.selection.Parse();
    const std::optional<Key> key = GivenKey(options.key);
    const std::vector<std::string> files = ExpandFiles(options.files);
    return RunFiles(files, {"info", options.json, options.files.Jobs()},
                    [&](const std::string& file, CommandRun& run) {
                        return RunInfo(
                            options, file, [&] { return CopyKey(key); }, true, run);
                    });
}

}  // namespace

Command AddInfoCommand(CLI::App& app, SharedOptions& shared) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info", "the stream header and one row per frame");
    command->footer(
        ExitStatusHelp({"read to the end (repeated or jumping frame ids included)",
                        "damaged or unreadable input, a failed write, a key that fits "
                        "no frame",
                        "a selection that selects nothing", nullptr, "--resync skipped damage"}) +
        kManyFilesStatusHelp);
    AddFileArguments(*command, options->files, kFilesHelp);
    AddCodec(*command, options->codec);
    AddSelection(*command, options->selection);
    AddKeyOptions(*command, options->key, shared);
    AddJson(*command, options->json, "one JSON document");
    AddResync(*command, options->resync);
    return {command, [options](CommandRun& run) {
                if (!options->files.Many()) {
                    return RunInfo(
                        *options, options->files.Single(), [&] { return GivenKey(options->key); },
                        false, run);
                }
                return RunInfoFiles(*options);
            }};
}

}  // namespace fstool
