/*
 * Turns the results of reading a stream into JSON values and writes the `info` document to
 * standard output in pieces. The functions that return Json build one value each and print
 * nothing; InfoJsonWriter does the printing. It must be driven as Begin, then Frame for each
 * frame, then End, because each call leaves the text open for the next: Begin drops the closing
 * brace of the head and End drops the opening brace of the tail. Absent measurements, such as a
 * duration or a frame rate, are written as null rather than left out.
 */
#include "output/json_output.h"

#include <cstdio>
#include <string>

#include "output/text_output.h"
#include "output/time_format.h"
#include "video/codec_detect.h"
#include "video/colour_names.h"

namespace fstool {

namespace {

void Print(const std::string& text) { StandardOutput().Write(text); }

Json OrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json ItemCountsJson(const std::vector<std::pair<ItemKind, int>>& items) {
    Json counts = Json::object();
    // The object keeps the order in which keys are inserted, so the counts come out in the order
    // of `items`. A kind listed twice would keep its first place and take its last count.
    for (const auto& [kind, n] : items) counts[KindName(kind)] = n;
    return counts;
}

std::string JsonText(const Json& json) {
    // Indent -1 puts the whole value on one line, and line breaks inside strings are escaped,
    // which the one-object-per-line output depends on. Without the replace handler, dump would
    // throw on a byte that is not UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json StreamHeaderJson(const tStreamInfo& v) {
    return {{"word0", v.uiWord0}, {"word2", v.uiWord2}, {"word4", v.uiWord4}};
}

Json FrameJson(const FrameSummary& frame) {
    Json json = Json::object();
    // Names and values come from the field table, so a field added there shows up here without a
    // change.
    for (const FrameField& field : FrameFields()) json[field.name] = field.json(frame);
    return json;
}

Json FrameJson(const FrameSummary& frame, const std::vector<const FrameField*>& fields) {
    Json json = Json::object();
    for (const FrameField* field : fields) json[field->name] = field->json(frame);
    return json;
}

Json TotalsJson(const StreamTotals& t, std::optional<Ratio> rate) {
    // The subtraction needs `encrypted` to be no larger than `frames`: 10 frames with 3 encrypted
    // give 7 for "not_encrypted".
    Json json = {{"frames", t.frames},
                 {"encrypted", t.encrypted},
                 {"not_encrypted", t.frames - t.encrypted},
                 {"data_bytes", t.dataBytes},
                 {"extension_blocks", t.blocks},
                 {"items", ItemCountsJson(t.items)},
                 {"key_frames", t.keyFrames},
                 {"decrypted", t.decrypted},
                 {"unreadable", t.unreadable},
                 {"wrong_key", t.wrongKey}};
    // The duration and the bit rate may both be unknown; null keeps that apart from a real zero.
    const std::optional<double> duration = DurationSeconds(t, rate);
    json["duration"] = duration ? Json(*duration) : Json(nullptr);
    const std::optional<std::uint64_t> bitRate = BitRate(t, rate);
    json["bit_rate"] = bitRate ? Json(*bitRate) : Json(nullptr);
    return json;
}

Json SegmentJson(const VideoSegment& segment) {
    // A segment without details has only its start and the error, so a reader tells the two forms
    // apart by the "error" member.
    if (!segment.details) return {{"from_frame", segment.firstFrame}, {"error", segment.error}};
    const StreamDetails& d = *segment.details;
    Json json = {{"from_frame", segment.firstFrame},
                 {"codec", CodecName(d.codec)},
                 {"width", d.width},
                 {"height", d.height},
                 {"coded_width", d.codedWidth},
                 {"coded_height", d.codedHeight},
                 {"profile", d.profile},
                 {"profile_idc", d.profileIdc},
                 {"level", d.level},
                 {"level_idc", d.levelIdc}};
    json["tier"] = d.tier.empty() ? Json(nullptr) : Json(d.tier);
    json["bit_depth_luma"] = d.bitDepthLuma;
    json["bit_depth_chroma"] = d.bitDepthChroma;
    json["chroma_format"] = d.chromaFormat;
    json["chroma_format_idc"] = d.chromaFormatIdc;
    json["interlaced"] = d.Interlaced();
    json["field_order"] = OrNull(d.fieldOrder.empty() ? std::nullopt : std::optional(d.fieldOrder));
    const auto rate = VuiFrameRate(d.codec == framebuild::Codec::H264, d.vui);
    json["r_frame_rate"] = rate ? Json(RatioText(*rate, '/')) : Json(nullptr);
    const auto& sar = d.vui.sampleAspectRatio;
    json["sample_aspect_ratio"] = sar ? Json(RatioText(*sar, ':')) : Json(nullptr);
    // Without a sample aspect ratio this is null too, rather than computed as if the pixels were
    // square.
    json["display_aspect_ratio"] =
        sar ? Json(RatioText(DisplayAspect(d.width, d.height, *sar), ':')) : Json(nullptr);
    json["color_range"] = OrNull(RangeName(d.vui.fullRange));
    json["color_primaries"] = OrNull(PrimariesName(d.vui.colourPrimaries));
    json["color_transfer"] = OrNull(TransferName(d.vui.transfer));
    json["color_space"] = OrNull(MatrixName(d.vui.matrix));
    return json;
}

Json VideoJson(const VideoSegments& video) {
    Json list = Json::array();
    for (const VideoSegment& segment : video.Selected()) list.push_back(SegmentJson(segment));
    return list;
}

Json ErrorJson(const InputError& error) {
    Json json = {{"message", error.what()}, {"detail", error.Detail()}};
    json["offset"] = error.Offset() ? Json(*error.Offset()) : Json(nullptr);
    return json;
}

Json ErrorJson(const std::string& message, const std::string& detail) {
    return {{"message", message}, {"detail", detail}, {"offset", nullptr}};
}

Json SkippedJson(const SkippedRange& range) {
    return {{"offset", range.offset}, {"length", range.length}, {"reason", range.reason}};
}

Json BreakJson(const Discontinuity& at) {
    return {{"frame", at.frameIndex},         {"kind", resync::BreakName(at.kind)},
            {"frame_id_before", at.idBefore}, {"frame_id_after", at.idAfter},
            {"time_before", at.timeBefore},   {"time_after", at.timeAfter}};
}

Json ItemJson(std::size_t frameIndex, std::uint64_t frameOffset, const FrameHeader& header,
              const UserDataItem& item) {
    Json json = {{"schema", kJsonSchemaVersion}, {"frame", frameIndex},
                 {"offset", frameOffset},        {"frame_id", header.frameId},
                 {"type", KindName(item.kind)},  {"tag", KindTag(item.kind)}};
    // The other kinds leave this member out instead of writing null.
    if (item.kind == ItemKind::Outputs) json["output"] = item.outputIndex;
    json["length"] = item.data.size();
    if (item.kind == ItemKind::Time) {
        const std::uint32_t seconds = TimeItemSeconds(item.data);
        json["value"] = IsoUtc(seconds);
        json["seconds"] = seconds;
    } else {
        json["value"] = Hex(item.data);
    }
    return json;
}

void InfoJsonWriter::Begin(const tStreamInfo& headerValues, const CodecChoice& codec,
                           std::optional<std::uint64_t> fileSize) {
    Json head = {{"schema", kJsonSchemaVersion}};
    if (file_) head["file"] = *file_;
    head["stream_header"] = StreamHeaderJson(headerValues);
    head["codec"] = codec.name;
    head["codec_from"] = codec.source;
    head["file_size"] = fileSize ? Json(*fileSize) : Json(nullptr);
    if (!chosen_.empty()) {
        Json names = Json::array();
        for (const FrameField* field : chosen_) names.push_back(field->name);
        head["fields"] = std::move(names);
    }
    std::string text = JsonText(head);
    text.pop_back();  // the closing brace: the frames or the tail follow
    // The head holds at least "schema", so a comma can follow it. For a file of 10 bytes and no
    // chosen fields, the text now ends in "file_size":10,"frames":[ when frames are listed, and in
    // "file_size":10, when they are not.
    Print(text + (listFrames_ ? ",\"frames\":[" : ","));
}

void InfoJsonWriter::Frame(const FrameSummary& frame) {
    if (!listFrames_) return;
    const char* newLine = file_ ? "" : "\n";
    // The comma goes before each frame but the first, because it is not known here which frame is
    // the last. `frames_` counts the frames written, not their place in the stream.
    Print((frames_++ == 0 ? newLine : "," + std::string(newLine)) +
          JsonText(chosen_.empty() ? FrameJson(frame) : FrameJson(frame, chosen_)));
}

void InfoJsonWriter::End(const StreamTotals& totals, const VideoSegments& video, const Json& error,
                         const std::vector<SkippedRange>* skipped, const Json& frameIds,
                         const Json& breaks, const Json& segments) {
    Json tail = Json::object();
    // An empty list still gives "skipped":[], which says that nothing was skipped; nullptr leaves
    // the member out.
    if (skipped != nullptr) {
        Json list = Json::array();
        for (const SkippedRange& range : *skipped) list.push_back(SkippedJson(range));
        tail["skipped"] = std::move(list);
    }
    // A default-made Json is null, so a caller that leaves out these two arguments gets empty
    // lists.
    tail["breaks"] = breaks.is_null() ? Json::array() : breaks;
    tail["stream_segments"] = segments.is_null() ? Json::array() : segments;
    tail["video"] = VideoJson(video);
    tail["totals"] = TotalsJson(totals, video.FrameRate());
    if (!frameIds.is_null()) tail["frame_ids"] = frameIds;
    tail["error"] = error;
    const char* close = listFrames_ ? (file_ ? "]," : "\n],\n") : (file_ ? "" : "\n");
    // The tail's opening brace is cut, since its members continue the object that Begin opened.
    // With frames listed, "]," first closes their array. With a file name no line break comes
    // before the final one, which keeps the document on one line.
    Print(close + JsonText(tail).substr(1) + "\n");
}

}  // namespace fstool
