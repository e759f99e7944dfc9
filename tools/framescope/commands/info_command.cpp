// `info FILE`: the stream header's values, the stream's details from its
// first sequence parameter set, one row per frame, then totals. A damaged
// frame ends the listing; what was read before it is shown.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/progress.h"
#include "output/stream_details_text.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"
#include "video/frame_nals.h"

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

void PrintVideo(const VideoDetails& video) {
    if (video.details) {
        StandardOutput().Printf("video: %s (sequence parameter set of frame %zu)\n",
                                DetailsText(*video.details).c_str(), video.frame);
    } else if (!video.error.empty()) {
        StandardOutput().Printf(
            "video: the sequence parameter set of frame %zu cannot be read: %s\n", video.frame,
            video.error.c_str());
    } else if (video.unread > 0) {
        StandardOutput().Printf(
            "video: not known: no readable frame held a sequence parameter "
            "set (%s not read)\n",
            Plural(video.unread, "encrypted frame", "encrypted frames").c_str());
    } else {
        StandardOutput().Printf("video: no sequence parameter set in the frames read\n");
    }
}

void PrintHead(const tStreamInfo& v, const CodecChoice& codec, const VideoDetails& video) {
    StandardOutput().Printf("stream header: word0 %u, word2 %u, word4 %u\n", v.uiWord0, v.uiWord2,
                            v.uiWord4);
    StandardOutput().Printf("codec: %s (%s)\n", codec.name.c_str(), codec.source.c_str());
    if (video.Found()) PrintVideo(video);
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

void PrintSkipped(StreamReader& reader, std::vector<SkippedRange>* kept) {
    for (SkippedRange& range : reader.TakeSkipped()) {
        if (kept != nullptr) {
            kept->push_back(std::move(range));
        } else {
            StandardOutput().Printf("%s\n", SkippedLine(range).c_str());
        }
    }
}

// A break before the frame that the reader read last, or a segment that it
// begins (read with its stream header's codec from then on): a line of the
// listing, or an entry of the JSON lists.
void NoteBreakAndSegment(const StreamReader& reader, const InfoOptions& options,
                         std::span<const std::uint8_t> readable, CodecChoice& codec, Json& breaks,
                         Json& segments) {
    if (const std::optional<Discontinuity>& at = reader.BreakBefore()) {
        if (options.json) {
            breaks.push_back(BreakJson(*at));
        } else {
            StandardOutput().Printf("%s\n", BreakLine(*at).c_str());
        }
    }
    if (!reader.SegmentStarted()) return;
    const tStreamInfo values = StreamHeaderValues(reader.StreamHeader());
    codec = ChooseCodec(options.codec, values,
                        readable.empty() ? readable : FrameData(readable, reader.Header()));
    if (options.json) {
        segments.push_back({{"frame", reader.FrameIndex()},
                            {"stream_header", StreamHeaderJson(values)},
                            {"codec", codec.name},
                            {"codec_from", codec.source}});
    } else {
        StandardOutput().Printf("%s, codec %s (%s)\n",
                                SegmentLine(reader.FrameIndex(), reader.StreamHeader()).c_str(),
                                codec.name.c_str(), codec.source.c_str());
    }
}

void PrintTotals(const StreamTotals& t, bool hasKey) {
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
}

}  // namespace

int RunInfo(const InfoOptions& options) {
    StreamReader reader(options.file, options.resync, StreamReader::ReadAheadUse::Always, true);
    const tStreamInfo headerValues = StreamHeaderValues(reader.StreamHeader());
    FrameReading reading(options.key);

    // The first frame comes before the head: the codec may be read from its
    // data, and its parameter sets give the stream's details.
    FirstFrame first = ReadFirstFrame(reader, reading, options.codec, headerValues);
    std::optional<InputError> damage = first.damage;
    bool more = first.read;
    Readability readability = first.readability;
    std::span<const std::uint8_t> readable = first.readable;
    CodecChoice codec = first.codec;
    VideoDetails video;
    if (!readable.empty()) {
        video.Look(codec.Codec(), 0, FrameData(readable, reader.Header()));
    } else if (more) {
        ++video.unread;
    }

    InfoJsonWriter json;
    if (options.json) {
        json.Begin(headerValues, codec, reader.FileSize());
    } else {
        PrintHead(headerValues, codec, video);
    }
    const bool videoInHead = video.Found();
    StreamTotals totals;
    Progress progress("info", reader.FileSize(), true);
    // The JSON document lists them after the frames.
    std::vector<SkippedRange> skipped;
    std::vector<SkippedRange>* keep = options.json ? &skipped : nullptr;
    Json breaks = Json::array();
    Json segments = Json::array();
    std::string row;
    try {
        for (; more; more = !options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
            PrintSkipped(reader, keep);
            if (reader.FrameIndex() > 0) {
                readable = reading.Read(reader.Frame(), reader.Header(), readability);
                if (readable.empty() && !video.Found()) ++video.unread;
            }
            NoteBreakAndSegment(reader, options, readable, codec, breaks, segments);
            progress.Update(reader.Position());
            const std::span<const std::uint8_t> frameBytes =
                readable.empty() ? std::span<const std::uint8_t>(reader.Frame()) : readable;
            const tStreamInfo info = StreamInfoOf(reader.StreamHeader(), frameBytes);
            const bool selected = options.frames.Selects(reader.FrameIndex(), info.uiAbsTime);
            // The NAL units, for the details until they are found and for
            // the row.
            const std::span<const std::uint8_t> data =
                readable.empty() ? readable : FrameData(readable, reader.Header());
            std::vector<framebuild::NalUnit> nals;
            if (!readable.empty() && (selected || !video.Found())) {
                nals = reader.NalUnitsOf(data);
                video.Look(codec.Codec(), reader.FrameIndex(), data, nals);
            }
            if (!selected) continue;
            std::vector<UserDataItem> items;
            if (!readable.empty()) {
                items = FrameUserData(readable, codec.videoType, GET_USERDATA_INFO_ALL);
            }
            FrameSummary frame =
                Summarise(reader.FrameIndex(), reader.FrameOffset(), reader.Header(), info, items);
            frame.readability = readability;
            if (!readable.empty()) frame.nals = NalsOf(codec.Codec(), data, nals);
            totals.Add(frame);
            if (options.json) {
                json.Frame(frame);
            } else {
                PrintRow(frame, row);
            }
        }
        PrintSkipped(reader, keep);
    } catch (const InputError& error) {
        damage = error;
    } catch (const OutputError&) {
        throw;  // the document cannot be closed where it cannot be written
    } catch (const InterruptedError&) {
        progress.Finish();
        if (options.json && !platform::BrokenPipe()) {
            json.End(totals, video, ErrorJson("framescope: interrupted", "interrupted"));
        }
        throw;
    } catch (const std::exception& error) {
        progress.Finish();
        if (options.json)
            json.End(totals, video,
                     ErrorJson(std::string("framescope: ") + error.what(), error.what()));
        throw;
    }
    progress.Finish();
    if (options.json) {
        json.End(totals, video, damage ? ErrorJson(*damage) : Json(nullptr),
                 options.resync ? &skipped : nullptr, breaks, segments);
    } else {
        PrintTotals(totals, reading.HasKey());
        if (options.resync) {
            StandardOutput().Printf("skipped: %zu range%s, %llu bytes\n", reader.SkippedRanges(),
                                    reader.SkippedRanges() == 1 ? "" : "s",
                                    static_cast<unsigned long long>(reader.SkippedBytes()));
        }
        if (reader.Discontinuities() > 0) {
            StandardOutput().Printf(
                "breaks: %zu (frame ids or times that do not go on: not damage)\n",
                reader.Discontinuities());
        }
        if (!videoInHead) PrintVideo(video);
    }
    StandardOutput().Flush();
    if (damage) throw *damage;
    return ResyncStatus(reader);
}

}  // namespace fstool
