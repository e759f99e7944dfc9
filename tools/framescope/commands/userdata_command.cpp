// `userdata FILE`: every item that the library decodes, one per line (one
// per output for the outputs item), as text or JSON Lines.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/frame_summary.h"
#include "output/item_text.h"
#include "output/json_output.h"
#include "output/progress.h"
#include "output/text_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "reading/library_calls.h"
#include "reading/skipped_ranges.h"
#include "reading/stream_reader.h"

namespace fstool {

namespace {

void PrintItem(std::size_t frameIndex, const UserDataItem& item) {
    std::string line = "frame=" + std::to_string(frameIndex) + " type=" + KindName(item.kind);
    if (item.kind == ItemKind::Outputs) line += " output=" + std::to_string(item.outputIndex);
    line += " length=" + std::to_string(item.data.size()) + " value=";
    if (item.kind == ItemKind::Time) {
        const std::uint32_t seconds = TimeItemSeconds(item.data);
        line += IsoUtc(seconds) + " seconds=" + std::to_string(seconds);
    } else {
        line += Hex(item.data);
    }
    line += '\n';
    StandardOutput().Write(line);
}

}  // namespace

int RunUserData(const UserDataOptions& options) {
    const std::optional<int> queryType = QueryTypeOfName(options.type);
    if (!queryType) throw UsageError("unknown item type " + options.type);

    // Read ahead by two threads, reading the file costs less than the
    // frames' work whatever their size; by one (where a file cannot be read
    // at an offset), more than it saves on large frames.
    StreamReader reader(options.file, options.resync,
                        platform::CanReadAt() ? StreamReader::ReadAheadUse::Always
                                              : StreamReader::ReadAheadUse::SmallFrames);
    CodecChoice codec = ChooseCodec(options.codec, StreamHeaderValues(reader.StreamHeader()));
    FrameReading reading(options.key);
    reader.CheckFramesWithKey(reading.KeyBytes());
    Progress progress("userdata", reader.FileSize(), true);
    std::size_t selected = 0;
    std::size_t unreadable = 0;
    std::size_t wrongKey = 0;
    while (!options.frames.EndsBefore(reader.FramesRead()) && reader.Next()) {
        ReportSkipped(reader);
        if (reader.SegmentStarted()) {
            codec = ChooseCodec(options.codec, StreamHeaderValues(reader.StreamHeader()));
        }
        progress.Update(reader.Position());
        if (options.frames.first > reader.FrameIndex()) continue;
        Readability readability = Readability::Clear;
        const std::span<const std::uint8_t> readable =
            reading.Read(reader.Frame(), reader.Header(), readability);
        if (options.frames.ByTime()) {
            const std::span<const std::uint8_t> frameBytes =
                readable.empty() ? std::span<const std::uint8_t>(reader.Frame()) : readable;
            const std::uint32_t seconds = StreamInfoOf(reader.StreamHeader(), frameBytes).uiAbsTime;
            if (!options.frames.Selects(reader.FrameIndex(), seconds)) continue;
        }
        ++selected;
        if (readability == Readability::NoKey) ++unreadable;
        if (readability == Readability::WrongKey) ++wrongKey;
        if (readable.empty()) continue;
        for (const UserDataItem& item : FrameUserData(readable, codec.videoType, *queryType)) {
            if (options.json) {
                StandardOutput().Write(JsonText(ItemJson(reader.FrameIndex(), reader.FrameOffset(),
                                                         reader.Header(), item)) +
                                       "\n");
            } else {
                PrintItem(reader.FrameIndex(), item);
            }
        }
    }
    ReportSkipped(reader);
    progress.Finish();
    StandardOutput().Flush();
    // Frames left unread are said on standard error: the listing itself
    // stays one item a line.
    if (unreadable > 0) {
        std::fprintf(stderr,
                     "framescope: %s: %s of %zu encrypted and not read (no key: give --key-file "
                     "or --key-env to read them)\n",
                     reader.Path().c_str(), Plural(unreadable, "frame", "frames").c_str(),
                     selected);
    }
    if (wrongKey > 0) {
        std::fprintf(stderr,
                     "framescope: %s: %s of %zu not read: the key did not decrypt them (wrong key "
                     "or damaged frame)\n",
                     reader.Path().c_str(), Plural(wrongKey, "frame", "frames").c_str(), selected);
    }
    if (options.frames.OneFrame() && reader.FramesRead() <= options.frames.first) {
        throw UsageError(options.frames.given + ": the stream has " +
                         Plural(reader.FramesRead(), "frame", "frames"));
    }
    return ResyncStatus(reader);
}

}  // namespace fstool
