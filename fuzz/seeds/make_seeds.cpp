// Writes the seed corpora of the fuzz targets: frames of the recorded
// encoder streams in the fixtures folder, and edge-case frames built here,
// each with a trailer that picks the call's other arguments.
//
//   fuzz_make_seeds OUT_DIR      (writes OUT_DIR/<target>/<seed>)
//
// The outputs are committed under fuzz/corpus; run this again (scripts/fuzz
// --seeds) after a change of the input forms in fuzz/support/trailers.h.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "annexb.h"
#include "fixture_manifest.h"
#include "framebuild.h"
#include "trailers.h"

namespace {

namespace fs = std::filesystem;
namespace fz = fuzzsupport;
using framebuild::Bytes;
using framebuild::Codec;
using framebuild::Item;

// Picks of the trailer tables (fuzz/support/trailers.h).
constexpr std::uint8_t kPickTime = 0;
// These are positions in tables, not tags. If a table is reordered the program still compiles, but
// the seeds then ask for something else, so the numbers must follow the tables.
constexpr std::uint8_t kPickFED1 = 1;
constexpr std::uint8_t kPick0001 = 4;
constexpr std::uint8_t kPickFEDA = 5;
constexpr std::uint8_t kPickFED9 = 6;
constexpr std::uint8_t kPickLpr = 7;
constexpr std::uint8_t kPickMax = 8;
constexpr std::uint8_t kPickAll = 9;
constexpr std::uint8_t kPickTypeNine = 12;
// Codec picks count from 0 again in a table of their own; kPickH264 and kPickTime are both 0, and
// the trailer field they are stored in decides what they mean.
constexpr std::uint8_t kPickH264 = 0;
constexpr std::uint8_t kPickH264Alt = 1;
constexpr std::uint8_t kPickH265 = 2;
constexpr std::uint8_t kPickNoCodec = 5;
// Picks for the paramSize field, a third numbering beside the query and codec picks.
constexpr std::uint8_t kParamWhole = 0;
constexpr std::uint8_t kParamHalf = 12;  // up to iVideoType: no codec, no callback

// Writes one file per call under the root folder and counts the calls for the closing message of
// main.
class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

    // The file is the body directly followed by the trailer, with no length or separator between
    // them. A file of the same name is replaced, so names must be unique within a target; seeds of
    // earlier runs whose names are no longer used stay in the folder.
    void Write(const std::string& target, const std::string& name, const Bytes& body,
               const Bytes& trailer) {
        const fs::path folder = root_ / target;
        // The stream below does not create folders, so the target's folder must exist first.
        // Calling this for a folder that is already there is no error.
        fs::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
        out.write(reinterpret_cast<const char*>(trailer.data()),
                  static_cast<std::streamsize>(trailer.size()));
        ++count_;
    }
    int count() const { return count_; }

  private:
    fs::path root_;
    int count_ = 0;
};

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The fixed id and time make each run produce the same bytes. The frame has no extension blocks
// and its flags are 0, so it counts as not encrypted until EncryptFrame is applied.
Bytes FrameOf(std::span<const std::uint8_t> data, std::uint32_t frameId = 7,
              std::uint32_t absTime = 1600000000) {
    framebuild::FrameOptions options;
    options.frameId = frameId;
    options.absTime = absTime;
    options.frameType = 1;
    return framebuild::MakeFrame(data, options);
}

// Goes through all the layers: items to container, container to SEI, SEI to access unit with 24
// slice bytes, and that to a frame. `options` reaches only the container, so wrong counts there
// leave the outer layers consistent.
Bytes FrameWithItems(Codec codec, const std::vector<Item>& items,
                     const framebuild::ContainerOptions& options = {}) {
    const Bytes container = framebuild::MakeContainer(items, options);
    const Bytes sei = framebuild::MakeUserDataSei(codec, container);
    return FrameOf(framebuild::MakeAccessUnit(codec, sei, 24));
}

// Like FrameWithItems, but the payload is taken as it is, for payloads that are no container at
// all.
Bytes FrameWithPayload(Codec codec, const Bytes& payload) {
    return FrameOf(
        framebuild::MakeAccessUnit(codec, framebuild::MakeUserDataSei(codec, payload), 24));
}

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Starts 11, 48, 85 and repeats only after 256 bytes, because 37 is odd. Neighbouring bytes always
// differ, so the pattern never holds 00 00 and needs no escapes inside it.
Bytes Counting(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return out;
}

// The name becomes the file name, and other code selects by it: WriteUserDataEx looks for the
// prefix "lpr_", WriteStreamInfo for several prefixes and words. Renaming a frame can therefore
// drop it from a target.
struct EdgeFrame {
    std::string name;
    Bytes frame;
};

// Frames at the edges of the user-data format, all H.264.
std::vector<EdgeFrame> EdgeFrames() {
    const Codec h264 = Codec::H264;
    std::vector<EdgeFrame> frames;
    // Just the eight container bytes: magic, count 0, body length 0.
    frames.push_back({"container_empty", FrameWithItems(h264, {})});
    // The single time item takes 4 + 4 = 8 bytes, while the body length field states 13. The item
    // count, given as -1, stays true.
    frames.push_back({"body_len_off_by_one",
                      FrameWithItems(h264, {{0xFED3, framebuild::TimeItemData(3600)}}, {-1, 13})});
    // The count field says five items but the body holds one; the body length is the true 8.
    frames.push_back({"item_count_past_items",
                      FrameWithItems(h264, {{0xFED3, framebuild::TimeItemData(3600)}}, {5, -1})});
    frames.push_back(
        {"unlisted_tag_last",
         FrameWithItems(h264, {{0xFED3, framebuild::TimeItemData(60)}, {0x1234, Counting(6)}})});
    // The first item takes 4 + 3 = 7 bytes, so the time item after it starts at an odd offset in
    // the body.
    frames.push_back(
        {"unlisted_tag_first",
         FrameWithItems(h264, {{0xFED7, Counting(3)}, {0xFED3, framebuild::TimeItemData(61)}})});
    // The same tag twice with different values, 99 and then 0, so that taking the first, the last
    // or the last nonzero one can be told apart.
    frames.push_back(
        {"two_times_last_zero", FrameWithItems(h264, {{0xFED3, framebuild::TimeItemData(99)},
                                                      {0xFED3, framebuild::TimeItemData(0)}})});
    // Time items of two and of nine bytes, either side of the usual four.
    frames.push_back({"short_and_long_time",
                      FrameWithItems(h264, {{0xFED3, Counting(2)}, {0xFED3, Counting(9)}})});
    frames.push_back({"oversized_items", FrameWithItems(h264, {{0x0001, Counting(100)},
                                                               {0xFEDA, Counting(600)},
                                                               {0xFED9, Counting(300)}})});
    // Five items of four header bytes each: the body is 20 bytes and holds no data at all.
    frames.push_back(
        {"zero_length_items",
         FrameWithItems(h264,
                        {{0xFED3, {}}, {0x0001, {}}, {0xFEDA, {}}, {0xFED9, {}}, {0xFED5, {}}})});
    // Long runs of zeros make Escape insert a 03 after every second zero, so the NAL unit grows
    // well beyond the payload size it states.
    frames.push_back({"escapes_everywhere",
                      FrameWithItems(h264, {{0xFED9, Filled(200, 0)}, {0x0001, Filled(64, 0)}})});
    frames.push_back({"items_without_decoder", FrameWithItems(h264, {{0xFED1, Counting(5)},
                                                                     {0xFED2, Counting(5)},
                                                                     {0xFED4, Counting(5)}})});
    // Item data of 4 + 3 * 3 = 13 bytes: the count, then three outputs of equal size.
    const std::vector<Bytes> three = {Counting(3), Counting(3), Counting(3)};
    frames.push_back(
        {"lpr_three", FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(3, three)}})});
    std::vector<Bytes> twenty(20, Counting(2));
    frames.push_back({"lpr_past_slots",
                      FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(20, twenty)}})});
    // The count says 5000 but no output bytes follow, so the item data is only the four count
    // bytes.
    frames.push_back({"lpr_zero_length_outputs",
                      FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(5000, {})}})});
    frames.push_back(
        {"lpr_count_zero", FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(0, {})}})});
    // The count is stored as ff ff ff ff, with nine bytes of outputs behind it.
    frames.push_back({"lpr_negative_count",
                      FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(-1, three)}})});
    // Two bytes of data, too few for the four-byte count itself.
    frames.push_back({"lpr_shorter_than_count", FrameWithItems(h264, {{0xFED5, Counting(2)}})});
    const std::vector<Bytes> wide = {Counting(200), Counting(200)};
    frames.push_back({"lpr_wide_outputs",
                      FrameWithItems(h264, {{0xFED5, framebuild::OutputsItemData(2, wide)}})});
    // A payload of exactly 1024 bytes: the size field FF FF FF FF 04.
    frames.push_back({"payload_1024", FrameWithItems(h264, {{0xFEDA, Counting(1012)}})});
    // The payload begins with bytes 11 and 48, not with the container's magic.
    frames.push_back({"payload_not_container", FrameWithPayload(h264, Counting(40))});
    // Three bytes are fewer than the eight a container needs before its first item.
    frames.push_back({"payload_tiny", FrameWithPayload(h264, Counting(3))});
    // The SEI states size 0, so its trailing-bits byte follows the size byte directly.
    frames.push_back({"payload_empty", FrameWithPayload(h264, {})});

    // The SEI at offset 0 of the frame data, with nothing after it.
    const Bytes timeContainer =
        framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(7200)}});
    frames.push_back({"sei_alone", FrameOf(framebuild::MakeUserDataSei(h264, timeContainer))});
    // The raw payload runs past the frame data.
    Bytes cut =
        framebuild::MakeUserDataSei(h264, framebuild::MakeContainer({{0xFEDA, Counting(90)}}));
    // The container is 8 + 4 + 90 = 102 bytes and the SEI 110. Dropping 40 leaves 63 payload bytes
    // behind a size field that still says 102. FrameOf runs after the cut, so the frame header
    // itself is consistent.
    cut.resize(cut.size() - 40);
    frames.push_back({"payload_cut_short", FrameOf(cut)});
    // The size field runs past the frame data.
    frames.push_back({"size_field_cut", FrameOf(Bytes{0, 0, 0, 1, 0x06, 0xF0, 0xFF, 0xFF})});
    // Near misses of the marker before the real one.
    Bytes nearMiss = {0,    0,    1,    0x06, 0xF0, 0x10, 0, 0,    0,   1,
                      0x26, 0xF0, 0x10, 0,    0,    0,    1, 0x06, 0xF1};
    const Bytes real = framebuild::MakeUserDataSei(h264, timeContainer);
    // The decoys differ from the H.264 marker in one place each: a start code one zero short, 0x26
    // in place of 0x06, and 0xF1 in place of 0xF0. The real SEI follows the last of them directly.
    nearMiss.insert(nearMiss.end(), real.begin(), real.end());
    frames.push_back({"near_miss_markers", FrameOf(nearMiss)});
    // Both codecs' SEI in one frame.
    Bytes both = framebuild::MakeUserDataSei(Codec::H265, timeContainer);
    // This time is 1 and the H.265 one is 7200, so the value found shows which SEI was read.
    const Bytes other = framebuild::MakeUserDataSei(
        h264, framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(1)}}));
    both.insert(both.end(), other.begin(), other.end());
    frames.push_back({"h265_then_h264_sei", FrameOf(both)});
    // The user data inside the extension blocks only.
    framebuild::FrameOptions blocks;
    blocks.blockNumA = 1;
    blocks.blockNumB = 1;
    blocks.blockSize = 40;
    // The empty SEI argument leaves the frame data with only a delimiter and a slice. The two
    // blocks of 40 bytes fill the last 80 bytes of the frame.
    Bytes inBlocks = framebuild::MakeFrame(framebuild::MakeAccessUnit(h264, {}, 8), blocks);
    const Bytes sei = framebuild::MakeUserDataSei(h264, timeContainer);
    // Copies to the start of the first block. The min keeps the copy within that block; this SEI
    // is 24 bytes, so it fits whole and the rest of the block keeps its fill value.
    std::copy(sei.begin(),
              sei.begin() + std::min<std::ptrdiff_t>(40, static_cast<std::ptrdiff_t>(sei.size())),
              inBlocks.end() - 80);
    frames.push_back({"sei_in_blocks", inBlocks});
    // A header that fails validation by one byte.
    Bytes badHeader = FrameWithItems(h264, {{0xFED3, framebuild::TimeItemData(5)}});
    // Byte 4 is the low byte of frameLen. It goes from 92 to 93, one more than header and data
    // together.
    badHeader[4] = static_cast<std::uint8_t>(badHeader[4] + 1);
    frames.push_back({"header_len_off_by_one", badHeader});
    // A frame with no data: frameLen is 32 and dataLen 0, a consistent header with nothing behind
    // it.
    frames.push_back({"header_only", FrameOf({})});
    return frames;
}

// Every seed starts from the trailer `all` and changes a few fields, so a difference between two
// seeds can be traced to those fields. Recorded units come first, then single queries, stated
// lengths and record sizes, and last the edge frames.
void WriteUserDataEx(SeedWriter& out, const framebuild::Fixture& h264,
                     const framebuild::Fixture& h265) {
    const std::string target = "userdata_ex";
    fz::UserDataExTrailer all;
    all.query = kPickAll;
    all.codec = kPickH264;
    all.flags = fz::UserDataExTrailer::kWithCallback;
    all.paramSize = kParamWhole;
    all.lprSize = 80;
    for (std::size_t i = 0; i < h264.manifest.accessUnits.size(); ++i) {
        out.Write(target, "h264_au" + std::to_string(i) + "_all", FrameOf(h264.AccessUnitBytes(i)),
                  fz::Encode(all));
    }
    fz::UserDataExTrailer all265 = all;
    all265.codec = kPickH265;
    for (std::size_t i = 0; i < h265.manifest.accessUnits.size(); ++i) {
        out.Write(target, "h265_au" + std::to_string(i) + "_all", FrameOf(h265.AccessUnitBytes(i)),
                  fz::Encode(all265));
    }
    // `au` is an index into the H.264 fixture; the other values replace the same fields of `all`.
    struct Single {
        std::string name;
        std::size_t au;
        std::uint8_t query;
        std::uint8_t codec;
        std::uint8_t flags;
    };
    using T = fz::UserDataExTrailer;
    // The highest index here is 7, so the H.264 fixture needs at least eight access units; with
    // fewer, AccessUnitBytes throws and main stops. Flags replace those of `all` and are not added
    // to them: an entry that wants the callback must list it.
    const std::vector<Single> singles = {
        {"time_callback", 0, kPickTime, kPickH264, T::kWithCallback},
        {"time_no_record", 0, kPickTime, kPickH264, T::kWithCallback | T::kNullRecord},
        {"max_as_time", 3, kPickMax, kPickH264Alt, T::kWithCallback},
        {"item0001", 2, kPick0001, kPickH264, T::kWithCallback},
        {"feda", 1, kPickFEDA, kPickH264, T::kWithCallback},
        {"fed9_no_record", 7, kPickFED9, kPickH264, T::kWithCallback | T::kNullRecord},
        {"lpr", 4, kPickLpr, kPickH264, T::kWithCallback | T::kNullUser},
        {"fed1_no_decoder", 4, kPickFED1, kPickH264, T::kWithCallback},
        {"type_nine", 0, kPickTypeNine, kPickH264, T::kWithCallback},
        {"codec_zero", 0, kPickTime, kPickNoCodec, T::kWithCallback},
        {"codec_h265_on_h264", 0, kPickAll, kPickH265, T::kWithCallback},
        {"null_param", 0, kPickAll, kPickH264, T::kNullParam},
        {"null_frame", 0, kPickAll, kPickH264, T::kNullFrame},
    };
    for (const Single& single : singles) {
        T trailer = all;
        trailer.query = single.query;
        trailer.codec = single.codec;
        trailer.flags = single.flags;
        out.Write(target, single.name, FrameOf(h264.AccessUnitBytes(single.au)),
                  fz::Encode(trailer));
    }
    // Stated lengths and record sizes at their edges.
    T shorter = all;
    shorter.lengthMode = fz::kLengthShorter;
    shorter.lengthAmount = 200;
    out.Write(target, "stated_shorter", FrameOf(h264.AccessUnitBytes(1)), fz::Encode(shorter));
    T longer = all;
    // Two bits in one field: a longer stated length combined with the header adjustment.
    longer.lengthMode = fz::kLengthLonger | fz::kLengthFitHeader;
    longer.lengthAmount = 50;
    out.Write(target, "stated_longer", FrameOf(h264.AccessUnitBytes(1)), fz::Encode(longer));
    T tiny = all;
    tiny.lengthMode = fz::kLengthSpecial;
    tiny.lengthAmount = 5;  // 31 bytes: shorter than a header
    out.Write(target, "stated_31", FrameOf(h264.AccessUnitBytes(0)), fz::Encode(tiny));
    T half = all;
    half.paramSize = kParamHalf;
    out.Write(target, "param_cut_before_codec", FrameOf(h264.AccessUnitBytes(0)), fz::Encode(half));
    T lprZero = all;
    lprZero.lprSize = 0;
    out.Write(target, "lpr_size_zero", FrameOf(h264.AccessUnitBytes(0)), fz::Encode(lprZero));

    for (const EdgeFrame& edge : EdgeFrames())
        out.Write(target, edge.name, edge.frame, fz::Encode(all));
    // The lpr frames are written a second time with a small lprSize and only the lpr query.
    T lprSmall = all;
    lprSmall.query = kPickLpr;
    lprSmall.lprSize = 3;
    for (const EdgeFrame& edge : EdgeFrames()) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (edge.name.rfind("lpr_", 0) == 0) {
            // The suffix keeps these files from replacing the ones written for the same frames
            // just above.
            out.Write(target, edge.name + "_iSize3", edge.frame, fz::Encode(lprSmall));
        }
    }
}

// The same material as WriteUserDataEx for a trailer in which no codec is chosen here. The edge
// frames are written again in full, because each target has its own folder.
void WriteUserData(SeedWriter& out, const framebuild::Fixture& h264,
                   const framebuild::Fixture& h265) {
    const std::string target = "userdata";
    fz::UserDataTrailer all;
    all.query = kPickAll;
    all.lprSize = 80;
    for (std::size_t i = 0; i < h264.manifest.accessUnits.size(); ++i) {
        out.Write(target, "h264_au" + std::to_string(i) + "_all", FrameOf(h264.AccessUnitBytes(i)),
                  fz::Encode(all));
    }
    out.Write(target, "h265_au0_all", FrameOf(h265.AccessUnitBytes(0)), fz::Encode(all));
    const std::vector<std::pair<std::string, std::uint8_t>> types = {
        {"time", kPickTime}, {"item0001", kPick0001}, {"feda", kPickFEDA},
        {"fed9", kPickFED9}, {"lpr", kPickLpr},       {"fed1", kPickFED1}};
    for (const auto& [name, pick] : types) {
        // All the single queries use access unit 4, so these seeds differ in the trailer alone.
        fz::UserDataTrailer single = all;
        single.query = pick;
        out.Write(target, name, FrameOf(h264.AccessUnitBytes(4)), fz::Encode(single));
    }
    fz::UserDataTrailer nullRecord = all;
    nullRecord.flags = fz::UserDataTrailer::kNullRecord;
    out.Write(target, "null_record", FrameOf(h264.AccessUnitBytes(0)), fz::Encode(nullRecord));
    fz::UserDataTrailer shorter = all;
    shorter.lengthMode = fz::kLengthShorter;
    shorter.lengthAmount = 100;
    out.Write(target, "stated_shorter", FrameOf(h264.AccessUnitBytes(2)), fz::Encode(shorter));
    for (const EdgeFrame& edge : EdgeFrames())
        out.Write(target, edge.name, edge.frame, fz::Encode(all));
}

// Each body is an 88-byte stream header directly followed by one frame.
void WriteStreamInfo(SeedWriter& out, const framebuild::Fixture& h264,
                     const framebuild::Fixture& h265) {
    const std::string target = "stream_info";
    // The three words differ from each other and from the fill byte, so a value read from a wrong
    // offset is noticeable.
    const Bytes head = framebuild::MakeStreamHeader(0x1234, 5, 0xFFFF, 0xC3);
    fz::StreamInfoTrailer plain;
    for (std::size_t i = 0; i < h264.manifest.accessUnits.size(); ++i) {
        out.Write(target, "h264_au" + std::to_string(i),
                  Concat(head, FrameOf(h264.AccessUnitBytes(i))), fz::Encode(plain));
    }
    out.Write(target, "h265_au0", Concat(head, FrameOf(h265.AccessUnitBytes(0))),
              fz::Encode(plain));
    for (const EdgeFrame& edge : EdgeFrames()) {
        // Picks edge frames by name. "time" is searched for anywhere, which takes in
        // two_times_last_zero and short_and_long_time; the others are matched by prefix or by full
        // name. A new edge frame reaches this target only if its name fits.
        if (edge.name.find("time") != std::string::npos || edge.name.rfind("sei_", 0) == 0 ||
            edge.name.rfind("header_", 0) == 0 || edge.name.rfind("unlisted", 0) == 0 ||
            edge.name == "near_miss_markers" || edge.name == "h265_then_h264_sei") {
            out.Write(target, edge.name, Concat(head, edge.frame), fz::Encode(plain));
        }
    }
    // The trailers are filled by position, so the order of these numbers must follow the order of
    // the members of StreamInfoTrailer.
    const std::vector<std::pair<std::string, fz::StreamInfoTrailer>> edges = {
        {"out_len_12", {0, 8, 0, 0x77}},
        {"out_len_0", {0, 5, 0, 0x77}},
        {"out_len_100", {0, 11, 0, 0x77}},
        {"out_len_negative", {0, 12, 0, 0x77}},
        {"stream_header_87", {10, 0, 0, 0}},
        {"stream_header_all_bits", {8, 0, 0, 0}},
        {"null_stream_header", {0, 0, fz::StreamInfoTrailer::kNullStreamHeader, 0}},
        {"null_out", {0, 0, fz::StreamInfoTrailer::kNullOut, 0}},
    };
    for (const auto& [name, trailer] : edges) {
        out.Write(target, name, Concat(head, FrameOf(h264.AccessUnitBytes(0))),
                  fz::Encode(trailer));
    }
}

// Each body is a frame followed by the key bytes, and the trailer's keyLength says how many of
// them there are. The two must be changed together: a keyLength that does not match would move the
// border between frame and key.
void WriteDecrypt(SeedWriter& out, const framebuild::Fixture& h264,
                  const framebuild::Fixture& h265) {
    const std::string target = "decrypt";
    const Bytes key = {'s', 'a', 'm', 'p', 'l', 'e', '-', 'k', 'e', 'y'};
    const Bytes fullKey = Counting(16);
    fz::DecryptTrailer trailer;
    trailer.keyLength = static_cast<std::uint8_t>(key.size());
    for (std::size_t i = 0; i < 4; ++i) {
        // The ids 1000 to 1003 give each frame its own keystream, although the key is the same.
        Bytes frame = FrameOf(h264.AccessUnitBytes(i), static_cast<std::uint32_t>(1000 + i));
        framebuild::EncryptFrame(frame, key);
        out.Write(target, "h264_au" + std::to_string(i) + "_encrypted", Concat(frame, key),
                  fz::Encode(trailer));
    }
    // The largest frame id, so the first four bytes of the counter block are all ff; the key has
    // the full 16 bytes.
    Bytes frame265 = FrameOf(h265.AccessUnitBytes(1), 0xFFFFFFFFu);
    framebuild::EncryptFrame(frame265, fullKey);
    fz::DecryptTrailer full = trailer;
    full.keyLength = 16;
    out.Write(target, "h265_au1_encrypted_key16", Concat(frame265, fullKey), fz::Encode(full));

    // Encrypted once with the ten-byte key and reused below with other keys or lengths. Those
    // seeds differ in what comes after the frame, not in the frame.
    Bytes encrypted = FrameOf(h264.AccessUnitBytes(0), 42);
    framebuild::EncryptFrame(encrypted, key);
    Bytes wrongKey = key;
    // Only the last character changes, so the length stays ten and `trailer` still fits.
    wrongKey.back() = '!';
    out.Write(target, "wrong_key", Concat(encrypted, wrongKey), fz::Encode(trailer));
    // One byte more than EncryptFrame accepts, which is why the frame keeps its encryption under
    // the ten-byte key and only the appended key is long.
    Bytes longKey = Counting(17);
    fz::DecryptTrailer seventeen = trailer;
    seventeen.keyLength = 17;
    out.Write(target, "key_17_bytes", Concat(encrypted, longKey), fz::Encode(seventeen));
    fz::DecryptTrailer noKey = trailer;
    noKey.keyLength = 0;
    out.Write(target, "key_length_0", encrypted, fz::Encode(noKey));
    // The length stays ten, so a key handled as a C string would seem empty here.
    Bytes zeroFirst = key;
    zeroFirst[0] = 0;
    out.Write(target, "key_first_byte_zero", Concat(encrypted, zeroFirst), fz::Encode(trailer));
    fz::DecryptTrailer shortFrame = trailer;
    shortFrame.lengthMode = fz::kLengthShorter | fz::kLengthFitHeader | fz::kLengthMarkEncrypted;
    // Keeps 96 bytes, the 32 of the header and the 64 encrypted ones. The header among them still
    // states the length of the full frame.
    Bytes ninetyFive(encrypted.begin(), encrypted.begin() + 96);
    out.Write(target, "frame_95_bytes", Concat(ninetyFive, key), fz::Encode(shortFrame));
    // FrameOf leaves the flags at 0, so a key is supplied for a frame that is not marked as
    // encrypted.
    out.Write(target, "not_encrypted", Concat(FrameOf(h264.AccessUnitBytes(0)), key),
              fz::Encode(trailer));
    // These bodies hold the plain frame: EncryptFrame is not called for them here.
    fz::DecryptTrailer roundTrip = trailer;
    roundTrip.flags = fz::DecryptTrailer::kRoundTrip;
    // The shortest and the longest key that EncryptFrame takes, and one in between.
    for (std::size_t keyLen : {1, 5, 16}) {
        fz::DecryptTrailer withLen = roundTrip;
        withLen.keyLength = static_cast<std::uint8_t>(keyLen);
        out.Write(target, "round_trip_key" + std::to_string(keyLen),
                  Concat(FrameOf(h264.AccessUnitBytes(5)), Counting(keyLen)), fz::Encode(withLen));
    }
    fz::DecryptTrailer header16 = trailer;
    header16.lengthMode = fz::kLengthSpecial;
    header16.lengthAmount = 4;  // 16 bytes: no header
    out.Write(target, "stated_16", Concat(encrypted, key), fz::Encode(header16));
}

// Each body is a whole file, a stream header and then frames, so the trailer is empty and nothing
// may follow the stream.
void WriteStreamReader(SeedWriter& out, const framebuild::Fixture& h264,
                       const framebuild::Fixture& h265) {
    const std::string target = "stream_reader";
    const Bytes head = framebuild::MakeStreamHeader(1, 21, 25);
    const Bytes none;
    Bytes stream = head;
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes frame = FrameOf(h264.AccessUnitBytes(i), static_cast<std::uint32_t>(i));
        // Frames 1 and 3 are encrypted and 0 and 2 are not, so both kinds alternate in one stream.
        if (i % 2 == 1) framebuild::EncryptFrame(frame, Counting(8));
        stream = Concat(stream, frame);
    }
    // The fifth frame is H.265 and has three blocks of 24 bytes: 72 bytes follow its data and must
    // be counted to find the frame's end.
    framebuild::FrameOptions blocks;
    blocks.blockNumA = 2;
    blocks.blockNumB = 1;
    blocks.blockSize = 24;
    stream = Concat(stream, framebuild::MakeFrame(h265.AccessUnitBytes(2), blocks));
    out.Write(target, "five_frames", stream, none);
    out.Write(target, "empty", {}, none);
    out.Write(target, "stream_header_only", head, none);
    // 50 of the 88 bytes of a stream header.
    out.Write(target, "stream_header_cut", Bytes(head.begin(), head.begin() + 50), none);
    // A complete stream header, then 12 of the 32 bytes of a frame header.
    out.Write(target, "frame_header_cut", Concat(head, Bytes(12, 0)), none);
    Bytes cut = Concat(head, FrameOf(h264.AccessUnitBytes(2)));
    // The last frame's header now promises seven bytes more than the file has.
    cut.resize(cut.size() - 7);
    out.Write(target, "frame_cut", cut, none);
    // A valid header of a frame of 3 MiB, in a file of a few bytes more.
    framebuild::FrameHeaderFields big;
    // 0x300000 is 3 MiB. dataLen is smaller by the 32 header bytes, so the two lengths agree, yet
    // the whole file is 88 + 32 + 10 = 130 bytes.
    big.frameLen = 0x300000;
    big.dataLen = 0x300000 - 32;
    out.Write(target, "three_mib_frame_in_small_file",
              Concat(Concat(head, framebuild::EncodeFrameHeader(big)), Bytes(10, 0)), none);
    // Many frames that are only a header.
    Bytes tiny = head;
    // 32 bytes each, so 200 of them make a file of 88 + 6400 = 6488 bytes.
    const Bytes empty = FrameOf({});
    for (int i = 0; i < 200; ++i) tiny = Concat(tiny, empty);
    out.Write(target, "many_tiny_frames", tiny, none);
    Bytes badSecond = Concat(Concat(head, empty), empty);
    // The low byte of frameLen in the second frame, after the stream header and the first frame:
    // 32 becomes 33 while dataLen stays 0.
    badSecond[88 + 32 + 4] = 33;
    out.Write(target, "second_header_invalid", badSecond, none);
}

// Damaged recordings for the reader with resync on: garbage between frames
// (with a fake header in it), a cut header, two recordings joined, a cut
// last frame.
void WriteResync(SeedWriter& out, const framebuild::Fixture& h264) {
    const std::string target = "resync";
    const Bytes head = framebuild::MakeStreamHeader(1, 21, 25);
    const Bytes none;
    std::vector<Bytes> frames;
    for (std::uint32_t i = 0; i < 5; ++i) {
        // Ids 100 to 104 with times one second apart, so that the frames form an evident sequence.
        Bytes frame = FrameOf(h264.AccessUnitBytes(i), 100 + i, 1600000000 + i);
        if (i == 2) framebuild::EncryptFrame(frame, Counting(8));
        frames.push_back(frame);
    }
    // Joins frames `from` up to but not including `to`, without a stream header; callers add one
    // where a recording begins.
    const auto recording = [&](std::size_t from, std::size_t to) {
        Bytes bytes;
        for (std::size_t i = from; i < to; ++i) bytes = Concat(bytes, frames[i]);
        return bytes;
    };
    Bytes garbage(700);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // A fixed pattern, not random numbers, so that the seed is the same in each run. It starts
        // 13, 180, 91.
        garbage[i] = static_cast<std::uint8_t>(i * 167 + 13);
    }
    out.Write(target, "clean", Concat(head, recording(0, 5)), none);
    out.Write(target, "garbage_between_frames",
              Concat(Concat(Concat(head, recording(0, 2)), garbage), recording(2, 5)), none);
    // A complete, consistent frame that does not fit the sequence: its id 102 belongs to the frame
    // that comes next, but its time is that of frame 101.
    const Bytes fake = FrameOf(Bytes(60, 0x55), 102, 1600000001);
    out.Write(target, "fake_header_in_garbage",
              Concat(Concat(Concat(Concat(head, recording(0, 2)), fake), garbage), recording(2, 5)),
              none);
    // Frame 2 stops after 16 bytes, in the middle of its header, and the next whole header follows
    // at once.
    out.Write(target, "header_cut",
              Concat(Concat(Concat(head, recording(0, 2)),
                            Bytes(frames[2].begin(), frames[2].begin() + 16)),
                     recording(3, 5)),
              none);
    // The second recording brings its own stream header, and its ids start again at 100.
    out.Write(target, "joined",
              Concat(Concat(Concat(head, recording(0, 5)), head), recording(0, 5)), none);
    Bytes cut = Concat(head, recording(0, 5));
    cut.resize(cut.size() - 9);
    out.Write(target, "last_frame_cut", cut, none);
    out.Write(target, "zeros", Concat(Concat(head, Bytes(500, 0)), recording(0, 2)), none);
    // Half of frame 3. When the frame has 64 bytes or more its header is whole and states a length
    // that runs into the recording joined after it.
    const Bytes half(frames[3].begin(), frames[3].begin() + frames[3].size() / 2);
    out.Write(target, "frame_cut_then_joined",
              Concat(Concat(Concat(Concat(head, recording(0, 3)), half), head), recording(0, 5)),
              none);
}

// Bodies here are bare access units or made-up bytes, without a frame header. The two trailer
// bytes are written out by hand: the first picks the pattern, the second varies from 0 to 2.
void WriteFastPaths(SeedWriter& out, const framebuild::Fixture& h264,
                    const framebuild::Fixture& h265) {
    const std::string target = "fast_paths";
    constexpr std::uint8_t kPickH264Marker = 16;
    constexpr std::uint8_t kPickH265Marker = 17;
    constexpr std::uint8_t kPickEscape = 18;
    // AccessUnitBytes is called twice, but both views lie over the fixture's own stream, so begin
    // and end belong to the same range.
    const Bytes au0(h264.AccessUnitBytes(0).begin(), h264.AccessUnitBytes(0).end());
    const Bytes au265(h265.AccessUnitBytes(0).begin(), h265.AccessUnitBytes(0).end());
    out.Write(target, "h264_au0_marker", au0, {kPickH264Marker, 0});
    out.Write(target, "h265_au0_marker", au265, {kPickH265Marker, 1});
    out.Write(target, "h264_au0_escapes", au0, {kPickEscape, 2});
    out.Write(target, "h264_au0_as_pattern_6", au0, {5, 0});
    // The marker ending at the last byte, around every vector width.
    const Bytes marker = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};
    // Six is the marker alone; the others lie just below, at and above 16, 32 and 64 bytes. None
    // may be shorter than the marker, or the subtraction below would wrap around.
    for (std::size_t length : {6, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        Bytes data = Filled(length - marker.size(), 0);
        data.insert(data.end(), marker.begin(), marker.end());
        out.Write(target, "marker_at_end_" + std::to_string(length), data, {kPickH264Marker, 1});
    }
    // Near misses only: first and last bytes match, the middle does not.
    Bytes nearMisses;
    // Each group differs from the H.264 marker only in its third byte, 01 where the marker has 00.
    // Groups end in F0, so no marker can arise across a border either.
    for (int i = 0; i < 20; ++i)
        nearMisses.insert(nearMisses.end(), {0x00, 0x00, 0x01, 0x01, 0x06, 0xF0});
    out.Write(target, "near_misses", nearMisses, {kPickH264Marker, 2});
    out.Write(target, "zeros", Filled(200, 0), {kPickEscape, 0});
}

// Reads two digits at a time and ignores a last digit without a partner. std::stoul throws when a
// pair holds no hex digit.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Selector byte: bit 0 the codec (1 H.265), bit 1 a whole stream (else an
// SPS after its NAL header).
void WriteElementaryStream(SeedWriter& out, const framebuild::Fixture& h264,
                           const framebuild::Fixture& h265) {
    // The order is turned round for this target: the selector goes in as the body and the stream
    // bytes as the trailer, so the selector is the first byte of the file.
    const std::string target = "elementary_stream";
    // headerSize is the length of a NAL header, one byte in H.264 and two in H.265; spsType is the
    // number of the SPS, 7 or 33. The fixture member is a reference, so nothing is copied.
    const struct {
        const char* name;
        const framebuild::Fixture& fixture;
        std::uint8_t codecBit;
        std::size_t headerSize;
        int spsType;
    } fixtures[] = {{"h264", h264, 0, 1, 7}, {"h265", h265, 1, 2, 33}};
    for (const auto& f : fixtures) {
        const Codec codec = f.codecBit != 0 ? Codec::H265 : Codec::H264;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto unit = f.fixture.AccessUnitBytes(i);
            // Bit 1 marks a whole stream, so the selector is 2 for H.264 and 3 for H.265.
            out.Write(target, std::string(f.name) + "_au" + std::to_string(i),
                      {static_cast<std::uint8_t>(2 | f.codecBit)}, Bytes(unit.begin(), unit.end()));
        }
        const auto unit = f.fixture.AccessUnitBytes(0);
        for (const framebuild::NalUnit& nal : framebuild::SplitNalUnits(unit)) {
            if (framebuild::NalUnitType(codec, unit, nal) != f.spsType) continue;
            // Drops the start code and the NAL header: after a four-byte start code that is 5
            // bytes in H.264 and 6 in H.265.
            const auto bytes =
                framebuild::BytesOf(unit, nal).subspan(nal.startCodeSize + f.headerSize);
            out.Write(target, std::string(f.name) + "_sps", {f.codecBit},
                      Bytes(bytes.begin(), bytes.end()));
        }
    }
    // SPSs of other encoder settings (header dropped): cropping, interlacing,
    // VUI with HRD, high bit depth, 4:4:4.
    const struct {
        const char* name;
        std::uint8_t codecBit;
        const char* hex;
    } edges[] = {
        {"h264_sps_crop_1080p", 0, "42c028da01e0089f97011000000300100000030320f1832a"},
        {"h264_sps_interlaced", 0, "4d401ef405a126c044000003000400000300c87c50aa80"},
        {"h264_sps_vui_hrd", 0,
         "4d400deca21361cd404040500000030010000003032604001e840007a139b0c01e28532c"},
        {"h264_sps_high10", 0, "6e000aa6cb42136022000003000200000300641e244d40"},
        {"h264_sps_scaling_lists", 0, "64000aada7fff83fffffffffffffffee842640"},
        {"h264_sps_poc_type_1", 0, "42c00ad1a68a842640"},
        {"h265_sps_one_sub_layer", 1,
         "0301600000030090000003000003001ec00001600000030090000003000003001ea020810596e92930bc05a0"
         "2000000300200000030321"},
        {"h265_sps_main10", 1,
         "0102200000030090000003000003001ea0208104d965654a4c2f016808000003000800000300c840"},
        {"h265_sps_444_12", 1,
         "0104080000030098080000030000"
         "1e900410208a52caca94985e02d0100000030010000003019080"},
        {"h265_sps_crop_1080p", 1,
         "01016000000300900000030000030078a003c0801107cb965654a4c2f0168080000003008000000c84"},
    };
    // Bit 1 is clear because these strings hold a bare SPS, without start code or NAL header.
    for (const auto& e : edges) out.Write(target, e.name, {e.codecBit}, FromHex(e.hex));
    // Access units of x264 and x265 streams, slices cut after their
    // headers, the encoder's own SEI left out: picture timing with and
    // without HRD delays, a recovery point, H.265 fields.
    const struct {
        const char* name;
        std::uint8_t codecBit;
        const char* hex;
    } units[] = {
        {"h264_au_tff_pic_struct", 0,
         "0000000167f40015919b2889b011000003000100000300321f1429960000000168fba3c448440000000106010"
         "132"
         "80000000016588820b067fae5965e0b2ffc21fb25ae211a07405d1b7590000000106010132800000000141"
         "9a225e421f96d690b6d17f43e11d635414413a3a75279d"},
        {"h264_au_hrd_bff", 0,
         "0000000167640015acd9444d80880000030008000003019301000f420003d09498601f142996000000016"
         "8fba3cb22c00000000106000593c6d0465180000000010601040000442080000000016588820b057fcba4"
         "b410f8ffc22dc45266481f128186ae6b000000010601040010a4208000000001419a225e477f2373d4992"
         "19d9af847560f572d48f7d7e1dc"},
        {"h264_au_open_gop_recovery_point", 0,
         "0000000167f4000a919b2884d808800000030080000019078912cb0000000168ebe3c44844000000010606"
         "01c480000000014188aa837fdfd74b3b3fe6d706d00926bc178b3a945f0c46"},
        {"h265_au_fields", 1,
         "0000000140010c01ffff0408000003004e0800000300001e959809000000014201010408000003004e080"
         "0000300001e90041020b2cacd24995e02dc080800d00000030010000003019080000000014401c172860c"
         "4224000000014e0181010f80000000014e0101011180000000012801af1d80313ffe9fd8bf72f7bfff6eb"
         "85bcffe4e0f9973000000014e0101011180000000010201d02149e10c63b02fbfffd0addfffee1ddfffee"
         "3d0ec0"},
    };
    for (const auto& u : units) {
        // These strings begin with start codes, so bit 1 is set as for the recorded units.
        out.Write(target, u.name, {static_cast<std::uint8_t>(2 | u.codecBit)}, FromHex(u.hex));
    }
    // Selector 0 with nothing after it is an empty H.264 SPS; the 3 below is an empty H.265
    // stream.
    out.Write(target, "empty_sps", {0}, {});
    out.Write(target, "empty_stream", {3}, {});
}

void WriteFrameSelection(SeedWriter& out) {
    const std::string target = "frame_selection";
    // Single values, closed and half-open ranges, by number and by time. 9223372036854775807 is
    // the largest signed 64-bit number; 4294967295 is the largest unsigned 32-bit one, and
    // 2106-02-07T06:28:15Z is the same count in seconds since 1970. One text has a space where the
    // other times have a T.
    const char* texts[] = {"0",
                           "100:200",
                           "5:",
                           ":3",
                           "9223372036854775807",
                           "2023-11-14T22:13:20Z/2023-11-14T22:13:27Z",
                           "2024-02-29T00:00:00Z/",
                           "/1700000000",
                           "2106-02-07T06:28:15Z",
                           "2023-11-14 22:13:20Z",
                           "4294967295"};
    int i = 0;
    for (const char* text : texts) {
        // Names come from the position, so new texts belong at the end of the list; one put in the
        // middle renames the seeds after it. The terminating zero is left out of the file.
        out.Write(target, "text" + std::to_string(i++), Bytes(text, text + std::strlen(text)), {});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        // Both fixtures are loaded before anything is written, so a missing or mismatched one
        // leaves the output folder untouched.
        const framebuild::Fixture h264 = framebuild::LoadFixture("h264_userdata");
        const framebuild::Fixture h265 = framebuild::LoadFixture("h265_userdata");
        SeedWriter out{fs::path(argv[1])};
        WriteUserDataEx(out, h264, h265);
        WriteUserData(out, h264, h265);
        WriteStreamInfo(out, h264, h265);
        WriteDecrypt(out, h264, h265);
        WriteStreamReader(out, h264, h265);
        WriteResync(out, h264);
        WriteFastPaths(out, h264, h265);
        WriteElementaryStream(out, h264, h265);
        WriteFrameSelection(out);
        std::printf("wrote %d seeds to %s\n", out.count(), argv[1]);
    } catch (const std::exception& error) {
        // Errors from the fixtures, the frame builders and folder creation end here. Seeds written
        // before the error stay in place, and the exit code 1 tells this from the 2 of a wrong
        // call.
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
