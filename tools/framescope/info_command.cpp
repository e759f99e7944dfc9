// `info FILE`: the stream header's values, one row per frame, then totals.
// A damaged frame ends the listing; what was read before it is shown.
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "errors.h"
#include "frame_summary.h"
#include "item_text.h"
#include "json_output.h"
#include "library_calls.h"
#include "progress.h"
#include "stream_reader.h"
#include "time_format.h"

namespace fstool {

namespace {

// "time,0001,lpr(2)": the kinds found, with a count where there is more
// than one (outputs for the outputs item).
std::string ItemList(const std::vector<std::pair<ItemKind, int>>& items) {
    // The dash keeps the last column filled for a frame without items.
    if (items.empty()) return "-";
    std::string text;
    for (const auto& [kind, n] : items) {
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

// 2 + 1 blocks of 16 bytes give "3x16". Without blocks the size has no meaning and is left out.
std::string Blocks(const FrameHeader& h) {
    if (h.BlockCount() == 0) return "0";
    return std::to_string(h.BlockCount()) + "x" + std::to_string(h.blockSize);
}

void PrintHead(const tStreamInfo& v, const CodecChoice& codec) {
    std::printf("stream header: word0 %u, word2 %u, word4 %u\n", v.uiWord0, v.uiWord2, v.uiWord4);
    std::printf("codec: %s (%s)\n\n", codec.name.c_str(), codec.source.c_str());
    // The column widths are repeated in PrintRow and must be changed in both places, or the titles
    // no longer stand above their values.
    std::printf("%5s %10s %4s %10s  %-20s %8s %7s  %-9s  %s\n", "frame", "offset", "type",
                "frame_id", "time", "data_len", "blocks", "encrypted", "items");
}

void PrintRow(const FrameSummary& f) {
    const FrameHeader& h = f.header;
    // The casts match the arguments to their conversions, since printf checks no types. A width is
    // a minimum, so a longer value shifts the rest of its row but is never cut.
    std::printf("%5zu %10llu %4u %10u  %-20s %8u %7s  %-9s  %s\n", f.index,
                static_cast<unsigned long long>(f.offset), unsigned{h.frameType}, h.frameId,
                IsoUtc(f.time).c_str(), h.dataLen, Blocks(h).c_str(), h.Encrypted() ? "yes" : "no",
                ItemList(f.items).c_str());
}

void PrintTotals(const StreamTotals& t) {
    // Clear frames have no counter of their own. They are the unsigned difference, so encrypted
    // must never exceed frames.
    std::printf(
        "\ntotals: %zu frames (%zu encrypted, %zu not encrypted), %llu bytes of frame "
        "data, %llu extension blocks\n",
        t.frames, t.encrypted, t.frames - t.encrypted, static_cast<unsigned long long>(t.dataBytes),
        static_cast<unsigned long long>(t.blocks));
    std::printf("items: %s\n", ItemCounts(t.items).c_str());
}

}  // namespace

// Each frame is read, summarised, added to the totals and printed before the next one, so no list
// of frames builds up. Damage found on the way is held until the totals are out.
int RunInfo(const InfoOptions& options) {
    StreamReader reader(options.file);
    const tStreamInfo headerValues = StreamHeaderValues(reader.StreamHeader());
    // The codec is settled once, ahead of the loop, because every FrameUserData call needs its
    // videoType to read the items.
    const CodecChoice codec = ChooseCodec(options.codec, headerValues);

    InfoJsonWriter json;
    if (options.json) {
        json.Begin(headerValues, codec, reader.FileSize());
    } else {
        PrintHead(headerValues, codec);
    }
    StreamTotals totals;
    Progress progress("info", reader.FileSize(), true);
    // Stays empty when the stream is read to its end. Only an InputError is held here; any other
    // exception leaves at once, without totals.
    std::optional<InputError> damage;
    try {
        while (reader.Next()) {
            const tStreamInfo info = StreamInfoOf(reader.StreamHeader(), reader.Frame());
            const FrameSummary frame =
                Summarise(reader.FrameIndex(), reader.FrameOffset(), reader.Header(), info,
                          FrameUserData(reader.Frame(), codec.videoType, GET_USERDATA_INFO_ALL));
            totals.Add(frame);
            progress.Update(reader.Position());
            if (options.json) {
                json.Frame(frame);
            } else {
                PrintRow(frame);
            }
        }
    } catch (const InputError& error) {
        // A copy is kept because the caught object does not outlive this block, while the error is
        // still needed after the totals.
        damage = error;
    }
    progress.Finish();
    if (options.json) {
        json.End(totals, damage ? &*damage : nullptr);
    } else {
        PrintTotals(totals);
    }
    // Pushes the listing out before the error is thrown on, so it comes ahead of the message main
    // prints to stderr. The throw also gives a damaged file its failing exit status despite the
    // complete-looking totals.
    std::fflush(stdout);
    if (damage) throw *damage;
    return kExitOk;
}

}  // namespace fstool
