// `userdata FILE`: every item that the library decodes, one per line (one
// per output for the outputs item), as text or JSON Lines.
#include <cstdio>
#include <string>

#include "commands.h"
#include "errors.h"
#include "item_text.h"
#include "json_output.h"
#include "library_calls.h"
#include "progress.h"
#include "stream_reader.h"
#include "time_format.h"

namespace fstool {

namespace {

// Builds the whole line before one fwrite. Only an outputs item carries its index, as one frame
// can give several such lines; a time item is shown as a date and as its count, other data in hex.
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
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int RunUserData(const UserDataOptions& options) {
    // Resolved before the file is opened, so a wrong type name is reported even if the file is
    // unreadable too.
    const std::optional<int> queryType = QueryTypeOfName(options.type);
    if (!queryType) throw UsageError("unknown item type " + options.type);

    StreamReader reader(options.file);
    // The reader's constructor has already read the stream header, so the codec is chosen once,
    // before the first frame.
    const CodecChoice codec = ChooseCodec(options.codec, StreamHeaderValues(reader.StreamHeader()));
    Progress progress("userdata", reader.FileSize(), true);
    const bool one = options.frame >= 0;
    // A negative frame means all frames; the cast then gives a huge number, but wanted is used
    // only when one is set.
    const auto wanted = static_cast<std::size_t>(options.frame);
    while (reader.Next()) {
        progress.Update(reader.Position());
        // Frames are reached only in order, so those before the wanted one are still read and
        // checked.
        if (one && reader.FrameIndex() != wanted) continue;
        for (const UserDataItem& item :
             FrameUserData(reader.Frame(), codec.videoType, *queryType)) {
            if (options.json) {
                const std::string line =
                    ItemJson(reader.FrameIndex(), reader.FrameOffset(), reader.Header(), item)
                        .dump() +
                    "\n";
                std::fwrite(line.data(), 1, line.size(), stdout);
            } else {
                PrintItem(reader.FrameIndex(), item);
            }
        }
        // Frames behind the wanted one are not read, so a fault there goes unreported.
        if (one) break;
    }
    progress.Finish();
    std::fflush(stdout);
    // Indexes start at 0: with 5 frames, --frame 5 ends the loop at a count of 5 and is refused,
    // while --frame 4 passes. A frame that exists but has no matching item prints nothing and
    // still succeeds.
    if (one && reader.FramesRead() <= wanted) {
        throw UsageError("--frame " + std::to_string(wanted) + ": the stream has " +
                         std::to_string(reader.FramesRead()) + " frames");
    }
    return kExitOk;
}

}  // namespace fstool
