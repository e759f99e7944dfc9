// `info FILE`: the stream header's values, the stream's details from its
// first sequence parameter set, one row per frame, then totals and where the
// frame ids break their count. A damaged frame ends the listing; what was
// read before it is shown. --summary leaves the rows out, --fields chooses
// their columns (frame_fields.h) and --csv writes the rows alone as CSV.
// The breaks in ids and times that --resync told from damage, and the
// segments that later stream headers begin, are lines of the listing (JSON:
// lists of their own; CSV: neither).
#include <array>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/many_files.h"
#include "cli/option_helpers.h"
#include "os/platform.h"
#include "output/frame_fields.h"
#include "output/frame_id_breaks.h"
#include "output/frame_row_workers.h"
#include "output/frame_summary.h"
#include "output/frame_table.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/progress.h"
#include "output/stream_details_text.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "reading/frame_walk.h"
#include "reading/library_calls.h"
#include "reading/library_log.h"
#include "reading/skipped_ranges.h"
#include "video/frame_nals.h"
#include "video/known_parameter_sets.h"
#include "video/video_segments.h"

namespace fstool {

namespace {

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

void PrintSegment(const VideoSegment& segment, std::string& out) {
    if (segment.details) {
        AppendPrintf(out, "video: %s (from frame %zu)\n", DetailsText(*segment.details).c_str(),
                     segment.firstFrame);
    } else {
        AppendPrintf(out, "video: the sequence parameter set of frame %zu cannot be read: %s\n",
                     segment.firstFrame, segment.error.c_str());
    }
}

void PrintSegment(const VideoSegment& segment) {
    std::string line;
    PrintSegment(segment, line);
    StandardOutput().Write(line);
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
// follow the totals. The summary shows its segments before the totals and
// no table; CSV is the table alone.
void PrintHead(const tStreamInfo& v, const CodecChoice& codec, const VideoSegments& video,
               FrameTable* table, bool csv, std::string& out) {
    if (!csv) {
        AppendPrintf(out, "stream header: word0 %u, word2 %u, word4 %u\n", v.uiWord0, v.uiWord2,
                     v.uiWord4);
        AppendPrintf(out, "codec: %s (%s)\n", codec.name.c_str(), codec.source.c_str());
    }
    if (table == nullptr) return;
    if (!csv) {
        for (const VideoSegment& segment : video.Selected()) PrintSegment(segment, out);
        out += '\n';
    }
    out += table->Heading();
}

void PrintSkipped(FrameWalk& walk, std::vector<SkippedRange>* kept, std::string& out) {
    for (SkippedRange& range : walk.TakeSkipped()) {
        if (kept != nullptr) {
            kept->push_back(std::move(range));
        } else {
            out += SkippedLine(range);
            out += '\n';
        }
    }
}

// "duration: 0.4 s, bit rate 163840 bit/s", on the video's clock.
void PrintDuration(const StreamTotals& t, const VideoSegments& video) {
    const std::optional<Ratio> rate = video.FrameRate();
    const std::optional<double> seconds = DurationSeconds(t, rate);
    if (!seconds) {
        StandardOutput().Printf(
            "duration: not known (the stream's timing gives no single frame rate)\n");
        return;
    }
    StandardOutput().Printf("duration: %.6g s, bit rate %llu bit/s\n", *seconds,
                            static_cast<unsigned long long>(*BitRate(t, rate)));
}

// Where a frame breaks with the one before it, or begins a segment (read
// with its stream header's codec from then on): an entry of the JSON lists,
// or a line of the listing (`asText`). Returns whether it was a break.
bool NoteBreakAndSegment(const FrameWalk& walk, bool asJson, bool asText, Json& breaks,
                         Json& segments, std::string& out) {
    const WalkedFrame& f = walk.Frame();
    if (f.breakBefore) {
        if (asJson) {
            breaks.push_back(BreakJson(*f.breakBefore));
        } else if (asText) {
            out += BreakLine(*f.breakBefore);
            out += '\n';
        }
    }
    if (f.segmentStarted) {
        const StreamSegment& segment = walk.Segments()[f.segment];
        if (asJson) {
            segments.push_back(
                {{"frame", f.index},
                 {"stream_header", StreamHeaderJson(StreamHeaderValues(segment.streamHeader))},
                 {"codec", segment.codec.name},
                 {"codec_from", segment.codec.source}});
        } else if (asText) {
            AppendPrintf(out, "%s, codec %s (%s)\n",
                         SegmentLine(f.index, segment.streamHeader).c_str(),
                         segment.codec.name.c_str(), segment.codec.source.c_str());
        }
    }
    return f.breakBefore.has_value();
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
    bool summary = false;                   // no frame table
    std::vector<const FrameField*> fields;  // --fields; empty: the default columns
    bool csv = false;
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
    settings.skippedToStandardError = options.csv;  // the CSV holds the frame table alone
    settings.frameTimes = false;                    // the frames' work reads them
    FrameWalk walk(settings, key());
    const tStreamInfo headerValues = StreamHeaderValues(walk.Reader().StreamHeader());

    // The first frame comes before the head: the codec may be read from its
    // data, and its parameter sets give the stream's details.
    const CodecChoice headCodec = walk.Codec();
    VideoSegments video(headCodec.Codec());
    InfoJsonWriter json(!options.summary, options.fields,
                        batch ? std::optional<std::string>(file) : std::nullopt);
    std::optional<FrameTable> table;
    if (options.csv) {
        platform::SetBinary(stdout);  // its records end in CR LF
        table.emplace(options.fields.empty() ? AllFrameFields() : options.fields, true);
    } else if (!options.json && !options.summary) {
        table = options.fields.empty() ? FrameTable() : FrameTable(options.fields, false);
    }
    FrameTable* rows = table ? &*table : nullptr;
    if (options.json) {
        json.Begin(headerValues, headCodec, walk.Reader().FileSize());
        run.documentWritten = true;
    }
    bool headPrinted = false;
    std::size_t videoInHead = 0;  // the segments the head showed
    StreamTotals totals;
    FrameIdBreaks ids;
    // The parameter sets sent before the frame at hand, for the slice
    // headers of frames without their own: replaced, never changed, at a
    // frame with sets, so that the frames handed to the workers keep theirs.
    std::shared_ptr<const KnownParameterSets> parameterSets =
        std::make_shared<const KnownParameterSets>();
    // The JSON document lists them after the frames.
    std::vector<SkippedRange> skipped;
    std::vector<SkippedRange>* keep = options.json ? &skipped : nullptr;
    Json breaks = Json::array();
    Json segments = Json::array();
    std::size_t breakCount = 0;
    std::exception_ptr failure;
    Json errorJson = nullptr;
    // The segments' stream headers, for the frames' work: a deque keeps
    // them where they are as more come. Made before the workers, it goes
    // after them, whatever ends the run.
    std::deque<std::array<std::uint8_t, SA_STREAM_HEADER_SIZE>> streamHeaders;
    // The frames come back in order: the library's records and the lines
    // made before them, then the row, or the JSON object, and the totals.
    FrameRowWorkers frames(walk.Reader(), rows, FrameRowWorkers::DefaultWorkers(),
                           [&](FrameWork& work, std::string_view row) {
                               WriteLibraryRecords(work.recordsBefore);
                               StandardOutput().Write(work.before);
                               if (!work.listed) return;
                               WriteLibraryRecords(work.records);
                               totals.Add(work.frame);
                               ids.Add(work.frame.index, work.frame.header.frameId);
                               if (options.json) {
                                   json.Frame(work.frame);
                               } else {
                                   StandardOutput().Write(row);
                               }
                           });
    std::string& text = frames.Text();
    // Each frame's NAL units, their room passed between the frames' work.
    std::vector<framebuild::NalUnit> nals;
    std::vector<std::uint8_t> lastSets;  // of the last frame with parameter sets
    try {
        while (walk.Next()) {
            const WalkedFrame& f = walk.Frame();
            const CodecChoice& codec = walk.Codec();  // the segment's
            if (f.segmentStarted && codec.Codec() != video.Codec()) {
                // Another codec's parameter sets tell nothing of this one's slices.
                parameterSets = std::make_shared<const KnownParameterSets>();
                lastSets.clear();
            }
            if (f.segmentStarted) video.SetCodec(codec.Codec());
            const std::span<const std::uint8_t> data = f.Data();
            // The NAL units, for the video segments, for the row, and for
            // the parameter sets that later rows are read with.
            nals.clear();
            if (!data.empty()) walk.Reader().NalUnitsOf(data, nals);
            video.Add(f.index, data, nals, f.selected);
            if (!options.json && !headPrinted) {
                // Frame 0's segment comes in the head.
                PrintHead(headerValues, headCodec, video, rows, options.csv, text);
                if (rows != nullptr) videoInHead = video.Selected().size();
                headPrinted = true;
            }
            PrintSkipped(walk, keep, text);
            if (NoteBreakAndSegment(walk, options.json, !options.csv, breaks, segments, text)) {
                ++breakCount;
            }
            // Those before the frame's own, where it has sets that are new;
            // a camera sends the same ones at every key frame.
            std::shared_ptr<const KnownParameterSets> replaced;
            bool setsRepeated = false;
            if (!data.empty() && HoldsParameterSets(codec.Codec(), data, nals)) {
                setsRepeated = RepeatsParameterSets(codec.Codec(), data, nals, lastSets);
                if (!setsRepeated) {
                    auto withFrames = std::make_shared<KnownParameterSets>(*parameterSets);
                    AddParameterSets(codec.Codec(), data, nals, *withFrames);
                    replaced = std::exchange(parameterSets, std::move(withFrames));
                }
            }
            if (f.segmentStarted || streamHeaders.empty()) {
                streamHeaders.push_back(walk.Segments()[f.segment].streamHeader);
            }
            if (!f.selected) continue;
            FrameWork& work = frames.Slot(walk.Reader().FrameGeneration());
            // The work fills in the rest; the room of its members stays.
            FrameSummary& summary = work.frame;
            summary.index = f.index;
            summary.offset = f.offset;
            summary.header = f.header;
            summary.time = f.info.uiAbsTime;
            summary.readability = f.readability;
            work.timed = f.timed;
            work.listed = true;
            work.codec = codec.Codec();
            work.videoType = codec.videoType;
            work.streamHeader = streamHeaders.back().data();
            work.readable = f.readable;
            work.data = data;
            if (frames.Deferred() && f.readability == Readability::Decrypted) {
                // The decrypted bytes are the walk's, made again for the next frame.
                FrameRowWorkers::KeepCopy(work);
            }
            work.nals.swap(nals);
            work.sets = frames.Hold(replaced ? replaced : parameterSets);
            work.setsRepeated = setsRepeated;
            frames.Add();
        }
        if (!options.json && !headPrinted) {
            PrintHead(headerValues, headCodec, video, rows, options.csv, text);
        }
        PrintSkipped(walk, keep, text);
        frames.Finish();
    } catch (const OutputError&) {
        // The document cannot be closed where it cannot be written.
        WriteLibraryRecords(frames.Records());
        throw;
    } catch (const InterruptedError&) {
        frames.Finish();  // the frames read before the signal
        if (options.json && !platform::BrokenPipe()) {
            json.End(totals, video,
                     ErrorJson(InterruptedMessage(platform::InterruptSignal()), "interrupted"),
                     nullptr, ids.ToJson(), breaks, segments);
        }
        throw;
    } catch (const InputError& error) {
        // The key fits no frame: what was read is shown, then the error.
        frames.Finish();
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
            errorJson = ErrorJson(error.what(), error.what());
        }
    }
    if (options.json) {
        json.End(totals, video, errorJson, options.resync ? &skipped : nullptr, ids.ToJson(),
                 breaks, segments);
    } else if (!options.csv) {
        if (options.summary) PrintVideo(video, 0);
        PrintTotals(totals, walk.HasKey(), ids);
        if (totals.frames > 0) PrintDuration(totals, video);
        if (options.resync) {
            StandardOutput().Printf("skipped: %zu range%s, %llu bytes\n", walk.SkippedRanges(),
                                    walk.SkippedRanges() == 1 ? "" : "s",
                                    static_cast<unsigned long long>(walk.SkippedBytes()));
        }
        if (breakCount > 0) {
            StandardOutput().Printf(
                "breaks: %zu (frame ids or times that do not go on: not damage)\n", breakCount);
        }
        if (!options.summary) PrintVideo(video, videoInHead);
    }
    StandardOutput().Flush();
    if (failure) std::rethrow_exception(failure);
    return *status;
}

// Many files: the selection and the key are checked once, before any file
// is read.
int RunInfoFiles(const InfoOptions& options) {
    // One CSV table is of one file.
    if (options.csv) throw UsageError("--csv takes one FILE");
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
    CLI::Option* json = AddJson(*command, options->json, "one JSON document");
    AddResync(*command, options->resync);
    CLI::Option* summary = command->add_flag(
        "--summary", options->summary,
        "the stream header, video segments, totals and item counts without the frame table");
    CLI::Option* fields =
        command
            ->add_option_function<std::string>(
                "--fields",
                [options](const std::string& list) {
                    const std::string problem = ChooseFrameFields(list, options->fields);
                    if (!problem.empty()) throw CLI::ValidationError("--fields", problem);
                },
                "the frame table's columns in the order given (JSON: each frame's members), of: " +
                    FrameFieldNames())
            ->option_text("NAME,...");
    CLI::Option* csv = command->add_flag(
        "--csv", options->csv, "the frame table as CSV (RFC 4180) with a header row, alone");
    summary->excludes(fields)->excludes(csv);
    csv->excludes(json);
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
