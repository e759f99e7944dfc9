/*
 * Turns a finished Model into one HTML string. RenderHtml appends the head, the summary and the
 * sections in page order, and the section helpers append to that same string and keep no state of
 * their own, so the order of calls is the order on the page. Tables open with OpenTable and end
 * with CloseTable, which gets the number of rows written and the full total, since the model's
 * lists may be shorter than its totals. Text from the recording goes through Escape once, while
 * FrameLink and PlaceText return finished markup that must not be escaped again.
 */
#include "report/report_html.h"

#include <algorithm>
#include <string_view>

#include "framescope.h"
#include "output/item_table.h"
#include "report/report_charts.h"
#include "report/report_svg.h"
#include "report/report_text.h"

namespace fstool::report {

namespace {

// Nothing may come from outside the page: no script at all, styles only
// from the page itself, images only as data.
const char kPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
    "form-action 'none'";

// Each meaning has a colour of its own, at 3:1 or more against the page in
// both schemes (text at 4.5:1), and marks differ in shape or pattern too.
// Marks take their colour from --c, which the meaning's class sets.
const char kStyle[] = R"(
:root{color-scheme:light dark;--bg:#ffffff;--fg:#1f2328;--muted:#59636e;--grid:#d1d9e0;--card:#f6f8fa;--link:#0969da;
--t1:#0969da;--t2:#1a7f37;--t3:#8250df;--key:#24292f;--gap:#bc4c00;--back:#bf3989;--outlier:#0a3069;
--bad:#cf222e;--enc:#9a6700;--unread:#bf3989;--clear:#6e7781;--rate:#0a7482;--bar:#6639ba;--seg:#57606a;
--k0:#0969da;--k1:#1a7f37;--k2:#8250df;--k3:#9a6700;--k4:#bc4c00}
@media (prefers-color-scheme:dark){:root{--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--grid:#3d444d;--card:#151b23;--link:#4493f8;
--t1:#4493f8;--t2:#3fb950;--t3:#ab7df8;--key:#f0f6fc;--gap:#f0883e;--back:#f778ba;--outlier:#a5d6ff;
--bad:#ff7b72;--enc:#d29922;--unread:#f778ba;--clear:#8b949e;--rate:#39c5cf;--bar:#a371f7;--seg:#9198a1;
--k0:#4493f8;--k1:#3fb950;--k2:#ab7df8;--k3:#d29922;--k4:#f0883e}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}
main{max-width:1200px;margin:0 auto;padding:16px}a{color:var(--link)}
h1{font-size:1.5em;margin:.2em 0;overflow-wrap:anywhere}h2{font-size:1.2em;margin:1.6em 0 .4em}h3{font-size:1.05em;margin:1.2em 0 .3em}
.muted,figcaption{color:var(--muted);font-size:.9em}
dl.summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(165px,1fr));gap:8px;margin:0}
dl.summary div{background:var(--card);border:1px solid var(--grid);border-radius:6px;padding:8px 10px}
dt{color:var(--muted);font-size:.85em}dd{margin:0;font-weight:600;overflow-wrap:anywhere}
dd a{color:inherit;text-decoration-color:var(--muted);text-underline-offset:2px}
figure{margin:0}.chart svg{display:block;width:100%;height:auto}
svg text{fill:var(--fg);font:13px system-ui,sans-serif}svg .axis{stroke:var(--muted);stroke-width:1}
svg .grid{stroke:var(--grid);stroke-width:1}svg text.label{fill:var(--muted)}
svg rect,svg path{fill:var(--c)}svg .light{opacity:.3}
svg line.dashed,svg line.solid{stroke:var(--c);stroke-width:2;vector-effect:non-scaling-stroke}svg line.dashed{stroke-dasharray:6 3}
svg path.cross{fill:none;stroke:var(--c);stroke-width:2.5;vector-effect:non-scaling-stroke}
svg rect.hatch{fill:url(#p-hatch);stroke:var(--c);stroke-width:1.5;vector-effect:non-scaling-stroke}
svg rect.crossed{fill:url(#p-crossed)}svg rect.whole{fill:var(--card);stroke:var(--muted);stroke-width:1}
#p-crossed path{stroke-width:1.5}svg.defs{position:absolute;width:0;height:0}
.t1{--c:var(--t1)}.t2{--c:var(--t2)}.t3{--c:var(--t3)}.key{--c:var(--key)}.gap{--c:var(--gap)}.back{--c:var(--back)}
.outlier{--c:var(--outlier)}.bad{--c:var(--bad)}.enc{--c:var(--enc)}.unread{--c:var(--unread)}.clear{--c:var(--clear)}
.rate{--c:var(--rate)}.bar{--c:var(--bar)}.seg{--c:var(--seg)}
.k0{--c:var(--k0)}.k1{--c:var(--k1)}.k2{--c:var(--k2)}.k3{--c:var(--k3)}.k4{--c:var(--k4)}
ul.legend{list-style:none;padding:0;margin:.3em 0;display:flex;flex-wrap:wrap;gap:4px 16px;font-size:.9em}
svg.swatch{display:inline-block;width:1.15em;height:1.15em;margin-right:.35em;vertical-align:-.2em}
.scroll{overflow:auto;max-height:420px;border:1px solid var(--grid);border-radius:6px}
table{border-collapse:collapse;width:100%;font-size:.9em}th,td{text-align:left;padding:3px 8px;border-bottom:1px solid var(--grid);vertical-align:top}
th{position:sticky;top:0;background:var(--card)}td.when{white-space:nowrap}td.value{font-family:ui-monospace,monospace;overflow-wrap:anywhere;word-break:break-all}
@media (max-width:600px){main{padding:10px}svg text{font-size:26px}svg text.alt{display:none}th,td{padding:3px 4px}}
@media print{main{max-width:none;padding:0}.scroll{overflow:visible;max-height:none;border:0}th{position:static}
thead{display:table-header-group}tr,figure,.chart{break-inside:avoid}h2,h3{break-after:avoid}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)";

// The target is the bin that holds the frame, not the frame itself, so frames in the same bin
// share one target. The series must be complete by then: a bin's number changes when the series
// merges its bins.
std::string FrameLink(const Model& m, std::size_t index) {
    return Link(PlaceId(m.series.BinOf(index)), Count(index));
}

// Returns markup with a link in it, so callers add it to the page as it is; escaping it again
// would show the tags as text.
std::string PlaceText(const Model& m, const FramePlace& place) {
    return "frame " + FrameLink(m, place.index) + " (" + Escape(Utc(place.time)) + ")";
}

// The id and the headers go in unescaped, so pass only fixed text. The table body stays open for
// the caller's rows until CloseTable ends it.
void OpenTable(std::string& out, const char* id, std::initializer_list<const char*> headers) {
    out += "<div class=\"scroll\"><table id=\"" + std::string(id) + "\"><thead><tr>";
    for (const char* h : headers) out += "<th>" + std::string(h) + "</th>";
    out += "</tr></thead><tbody>";
}

// listed is the number of rows written and total the number found. With 2 listed of 5 the note
// says that the first 2 of 5 are listed; with equal numbers there is no note.
void CloseTable(std::string& out, std::size_t listed, std::size_t total) {
    out += "</tbody></table></div>";
    if (total > listed) {
        out += "<p class=\"muted\">The first " + Count(listed) + " of " + Count(total) +
               " are listed; the charts show all of them.</p>";
    }
}

// Escapes the value here, so callers pass plain text and no markup. The id, the label and the
// section go in as they are.
void SummaryItem(std::string& out, const char* id, const char* label, const std::string& value,
                 const char* section = nullptr) {
    // Escaped before it is wrapped, because the link's own tags must stay markup.
    const std::string text = Escape(value);
    // A section, when given, must be the id of a section that RenderHtml writes, or the card's
    // link leads nowhere. With null the value stays plain text.
    out += "<div><dt>" + std::string(label) + "</dt><dd id=\"" + id + "\">" +
           (section ? Link(section, text) : text) + "</dd></div>";
}

// Returns plain text, which SummaryItem escapes later.
std::string Resolutions(const Model& m) {
    const std::vector<Segment>& segments = m.segments.Segments();
    // With at most one segment there is no change to list, so the stream's own resolution is
    // enough, or the text for missing details when it is empty.
    if (m.segments.Total() <= 1 || segments.empty()) {
        return m.details.resolution.empty() ? m.details.missing : m.details.resolution;
    }
    std::string text;
    constexpr std::size_t kShown = 4;
    for (std::size_t i = 0; i < segments.size() && i < kShown; ++i) {
        const Segment& s = segments[i];
        // The separator goes before every entry but the first. A segment without a format still
        // shows its frame range, as "unknown", so the ranges stay in step with the segments.
        text += (i ? "; " : "") + (s.format ? s.format->resolution : std::string("unknown")) +
                " (frames " + Count(s.first) + "–" + Count(s.last) + ")";
    }
    // Counted from the total, not from the stored list, which may be shorter. Seven segments give
    // four entries and then "; 3 more".
    if (m.segments.Total() > kShown) text += "; " + Count(m.segments.Total() - kShown) + " more";
    return text;
}

// Builds one card per fact. Cards with a section name link to the part of the page that gives the
// details, so these names must change together with the section ids in RenderHtml.
void Summary(std::string& out, const Model& m) {
    out += "<dl class=\"summary\">";
    std::string fileSize = "unknown (not a regular file)";
    if (m.fileSize) {
        fileSize = Size(*m.fileSize);
        // From 1024 bytes on, the exact byte count follows the result of Size; below that the size
        // stands alone.
        if (*m.fileSize >= 1024) fileSize += " (" + Plural(*m.fileSize, "byte", "bytes") + ")";
    }
    SummaryItem(out, "sum-file-size", "File size", fileSize);
    SummaryItem(out, "sum-codec", "Codec",
                (m.codec == "h265" ? "H.265" : "H.264") + std::string(" (") + m.codecFrom + ")");
    const StreamDetails& d = m.details;
    // An empty detail means it is not known, and the model's own wording for that takes its place.
    // The lambda holds d by reference and is used only inside this function.
    const auto detail = [&d](const std::string& v) { return v.empty() ? d.missing : v; };
    SummaryItem(out, "sum-resolution", "Resolution", Resolutions(m),
                m.segments.Total() > 1 ? "segments" : nullptr);
    SummaryItem(out, "sum-profile", "Profile and level", detail(d.profile));
    // Bit depth decides for both values: without it the chroma is left out too, so that no card
    // starts with a bare comma.
    SummaryItem(out, "sum-bit-depth", "Bit depth and chroma",
                d.bitDepth.empty() ? d.missing : d.bitDepth + ", " + d.chroma);
    SummaryItem(out, "sum-segments", "Video segments",
                m.segments.Total() <= 1 ? "one" : Count(m.segments.Total()), "segments");
    std::string duration = "no frame times";
    // Testing minTime is enough, because the collector sets minTime and maxTime together. Both
    // stay unset when there was no frame or when every frame's time was an outlier.
    if (m.minTime) {
        duration = TimedDuration(*m.minTime, *m.maxTime) + ", " + Utc(*m.minTime) + " to " +
                   Utc(*m.maxTime);
    }
    // Stands outside the test above, so a recording with nothing but outliers still says why it
    // has no duration.
    if (m.outliersTotal > 0) {
        duration += " (" + Plural(m.outliersTotal, "outlier time", "outlier times") + " left out)";
    }
    SummaryItem(out, "sum-duration", "Duration (by frame times)", duration, "times");
    SummaryItem(out, "sum-frames", "Frames", Count(m.frames));
    std::string keys = Count(m.keyFrames);
    // Frames whose key-frame state could not be told are in neither count, so the number of key
    // frames is a lower bound and the card says so.
    if (m.keyFramesUnknown > 0) keys += " (" + Count(m.keyFramesUnknown) + " frames unreadable)";
    SummaryItem(out, "sum-key-frames", "Key frames (IDR/IRAP)", keys, "key-frames");
    std::string encrypted = Count(m.encrypted);
    // Adds a remark only when there are encrypted frames. With a key it tells how many of them
    // could be read, which may be none.
    if (m.encrypted > 0) {
        encrypted += m.keyGiven ? ", " + Count(m.decrypted) + " readable with the key"
                                : ", unreadable without a key";
    }
    SummaryItem(out, "sum-encrypted", "Encrypted frames", encrypted, "encryption-section");
    std::string damage = m.skippedTotal == 0 ? "none"
                                             : Plural(m.skippedTotal, "range", "ranges") + ", " +
                                                   Plural(m.skippedBytes, "byte", "bytes");
    // An error takes the place of the skipped totals on the card. They are not lost: DamageSection
    // shows the error and the skipped ranges one after the other.
    if (m.error) damage = "read stopped: " + *m.error;
    SummaryItem(out, "sum-damaged", "Damaged ranges", damage, "damage-section");
    std::string items;
    for (int k = 0; k < kItemKinds; ++k) {
        // Kinds without items are left out. If that leaves nothing at all, the card says "none"
        // instead of staying empty.
        if (m.itemsTotal[k] == 0) continue;
        items += (items.empty() ? "" : ", ") + std::string(KindName(static_cast<ItemKind>(k))) +
                 " " + Count(m.itemsTotal[k]);
    }
    SummaryItem(out, "sum-user-data", "User-data items", items.empty() ? "none" : items,
                "user-data-section");
    SummaryItem(out, "sum-time-jumps", "Time gaps and steps back",
                Plural(m.gapsTotal, "gap", "gaps") + ", " +
                    Plural(m.stepsBackTotal, "step back", "steps back"),
                "times");
    SummaryItem(out, "sum-frame-ids", "Frame ids out of sequence",
                m.idEventsTotal == 0 ? "none" : Count(m.idEventsTotal), "frame-ids");
    out += "</dl>";
}

// Serves both gaps and steps back, told apart by the sign of each step. The heading gives the full
// total even when the list was cut short.
void JumpTable(std::string& out, const Model& m, const char* id, const char* title,
               const std::vector<TimeJump>& jumps, std::size_t total) {
    out += "<h3>" + std::string(title) + " (" + Count(total) + ")</h3>";
    // Returns before a table is opened, so the table's id is missing from the page when there are
    // no jumps.
    if (jumps.empty()) {
        out += "<p class=\"muted\">None.</p>";
        return;
    }
    OpenTable(out, id, {"Before frame", "From", "To", "Step"});
    for (const TimeJump& j : jumps) {
        // Widened to 64 bits and signed before subtracting, since a step back in unsigned times
        // would wrap to a huge number.
        const std::int64_t step = std::int64_t{j.to} - j.from;
        // Duration takes an unsigned value, so the sign is written apart and the size passed
        // without it. From 100 to 40 the step is -60, shown as a minus sign and the duration of 60
        // seconds.
        out += "<tr class=\"jump\"><td>" + FrameLink(m, j.frame) + "</td><td>" + Utc(j.from) +
               "</td><td>" + Utc(j.to) + "</td><td>" + (step < 0 ? "−" : "+") +
               Duration(static_cast<std::uint64_t>(step < 0 ? -step : step)) + "</td></tr>";
    }
    CloseTable(out, jumps.size(), total);
}

// The margins in the text come from the constants that Judge tests with, so the wording follows
// when they change.
void OutlierTable(std::string& out, const Model& m) {
    out += "<h3 id=\"outliers-title\">Outlier times (" + Count(m.outliersTotal) + ")</h3>";
    if (m.outliers.empty()) {
        out +=
            "<p class=\"muted\">None: every frame time lies in line with its frame header and "
            "its neighbours.</p>";
        return;
    }
    out +=
        "<p class=\"muted\">Left out of the duration, the time axes, the gaps and the "
        "bitrate: a time more than " +
        Duration(kHeaderTimeMargin) + " from the frame header's, or more than " +
        Duration(kNeighbourMargin) + " from the frames on both sides.</p>";
    OpenTable(out, "outliers", {"Frame", "Frame time", "Header time", "Why"});
    for (const TimeOutlier& o : m.outliers) {
        // A frame can fail both tests. The header's disagreement then wins as the reason, since
        // headerDisagrees is all that is stored of the two.
        out += "<tr class=\"outlier\"><td>" + FrameLink(m, o.frame) + "</td><td class=\"when\">" +
               Utc(o.time) + "</td><td class=\"when\">" + Utc(o.headerTime) + "</td><td>" +
               (o.headerDisagrees ? "time item and header disagree"
                                  : "far from the frames before and after") +
               "</td></tr>";
    }
    CloseTable(out, m.outliers.size(), m.outliersTotal);
}

// The events come ready sorted into stray, jump and repeat; this only puts them into words.
void IdTable(std::string& out, const Model& m) {
    if (m.idEvents.empty()) {
        out += "<p class=\"muted\">Every frame id follows the one before.</p>";
        return;
    }
    OpenTable(out, "id-events", {"Frame", "Id before", "Id", "What"});
    for (const IdEvent& e : m.idEvents) {
        // A jump counts the step: from 10 to 15 is 5. A repeat counts the ids used again, both
        // ends included: from 10 back to 8 is 3, for ids 8, 9 and 10, and the same id twice in a
        // row is 1.
        const std::string what = e.change == IdChange::Stray ? "one frame's id out of sequence"
                                 : e.change == IdChange::Jump
                                     ? "ids jump ahead by " + Count(e.id - e.previous)
                                     : "ids repeat: back by " + Count(e.previous - e.id + 1) +
                                           " (frames written again, or a new recording)";
        out += "<tr class=\"id-event\"><td>" + FrameLink(m, e.frame) + "</td><td>" +
               Count(e.previous) + "</td><td>" + Count(e.id) + "</td><td>" + what + "</td></tr>";
    }
    CloseTable(out, m.idEvents.size(), m.idEventsTotal);
}

// Only the first frame of a range is a link; the last one is plain text.
void SegmentTable(std::string& out, const Model& m) {
    OpenTable(out, "segment-list",
              {"Frames", "From", "Codec", "Resolution", "Profile", "Bit depth", "Begins"});
    for (const Segment& s : m.segments.Segments()) {
        // Takes a pointer to a member, so one lambda serves the four format columns and treats a
        // segment without a format the same way in each.
        const auto field = [&s](std::string VideoFormat::*f) {
            // Unary * binds tighter than .*, so s.format is dereferenced first and then the field
            // is picked. This runs only after the test that the format is there.
            return s.format ? Escape(*s.format.*f) : std::string("unknown");
        };
        out += "<tr class=\"segment\"><td>" + FrameLink(m, s.first) + "–" + Count(s.last) +
               "</td><td class=\"when\">" + Utc(s.firstTime) + "</td><td>" +
               field(&VideoFormat::codec) + "</td><td>" + field(&VideoFormat::resolution) +
               "</td><td>" + field(&VideoFormat::profile) + "</td><td>" +
               field(&VideoFormat::depth) + "</td><td>" + Escape(s.cause) + "</td></tr>";
    }
    CloseTable(out, m.segments.Segments().size(), m.segments.Total());
}

void KeyFrameTable(std::string& out, const Model& m) {
    // Adds nothing at all, not even a note, so the chart stands alone when no key frame was found.
    if (m.keyFrameList.empty()) return;
    OpenTable(out, "key-frame-list", {"Frame", "Frame time", "Offset", "Size"});
    for (const KeyFrame& k : m.keyFrameList) {
        out += "<tr class=\"key-frame\"><td>" + FrameLink(m, k.index) + "</td><td class=\"when\">" +
               Utc(k.time) + "</td><td>" + Count(k.offset) + "</td><td>" +
               Plural(k.frameLen, "byte", "bytes") + "</td></tr>";
    }
    // The total is the count of known key frames; frames whose state could not be told are not in
    // it.
    CloseTable(out, m.keyFrameList.size(), m.keyFrames);
}

// Outputs read as plates, the 0001 item as a camera's name when printable.
const char* ItemTitle(ItemKind kind) {
    // Time leaves the switch for the return below it, which gives the function a result on every
    // path. With no default, a compiler can warn when a new kind has no case.
    switch (kind) {
        case ItemKind::Outputs:
            return "Outputs (lpr, fed5): plate reads";
        case ItemKind::Item0001:
            return "Item 0001: camera name";
        case ItemKind::ItemFEDA:
            return "Item feda (opaque)";
        case ItemKind::ItemFED9:
            return "Item fed9 (opaque)";
        case ItemKind::Time:
            break;
    }
    return "Time items (fed3)";
}

// Time items get one sentence, because the model keeps only a summary of them and no list. Each
// other kind gets a table when it has items.
void ItemTables(std::string& out, const Model& m) {
    const TimeItemSummary& t = m.timeItems;
    out += "<h3>" + std::string(ItemTitle(ItemKind::Time)) + "</h3><p id=\"time-items\">";
    if (t.frames == 0) {
        out += "None: frame times come from the frame headers.";
    } else {
        // The first number counts frames, not items: a frame with two time items counts once here
        // but twice in the summary card.
        out += Plural(t.frames, "frame carries", "frames carry") + " a time item, from " +
               Utc(t.first) + " to " + Utc(t.last) + "; " +
               Plural(t.disagreeing, "disagrees", "disagree") +
               " with its frame header by more than " + Duration(kHeaderTimeMargin) + ".";
    }
    out += "</p>";
    // Fixes the order of the tables apart from the enum's own order. A new kind must be added here
    // too, or its items are counted on the card but never listed.
    const ItemKind order[] = {ItemKind::Outputs, ItemKind::Item0001, ItemKind::ItemFEDA,
                              ItemKind::ItemFED9};
    for (const ItemKind kind : order) {
        const int k = static_cast<int>(kind);
        if (m.itemsTotal[k] == 0) continue;
        out += "<h3>" + std::string(ItemTitle(kind)) + " (" + Count(m.itemsTotal[k]) + ")</h3>";
        // Kept in a named string because OpenTable takes a plain pointer. The id is built from the
        // kind's name, which therefore has to be usable as an id.
        const std::string id = std::string("items-") + KindName(kind);
        OpenTable(out, id.c_str(), {"Frame", "Frame time", "Item", "Value"});
        for (const UserDataEvent& e : m.items[k]) {
            std::string item = std::string(KindName(e.kind)) + " (" + KindTag(e.kind) + ")";
            // Only items of the Outputs kind name an output; for the others the number would mean
            // nothing to the reader.
            if (e.kind == ItemKind::Outputs) item += " output " + std::to_string(e.output);
            // Quotes mark a value that was readable text. Without them, text such as AB could be
            // taken for the hex form that other values have.
            out += "<tr class=\"event\"><td>" + FrameLink(m, e.frame) + "</td><td class=\"when\">" +
                   Utc(e.time) + "</td><td>" + Escape(item) + "</td><td class=\"value\">" +
                   (e.text ? "“" + Escape(e.value) + "”" : Escape(e.value)) + "</td></tr>";
        }
        CloseTable(out, m.items[k].size(), m.itemsTotal[k]);
    }
}

// The error and the skipped ranges are separate facts, so the error is written first and does not
// end the section.
void DamageSection(std::string& out, const Model& m) {
    if (m.error) {
        out += "<p id=\"read-stopped\"><strong>The read stopped at damage:</strong> " +
               Escape(*m.error) + " (with --resync the tool skips to the next frame).</p>";
    }
    // Without skipped ranges there is nothing to draw, so the strip and the table are both left
    // out.
    if (m.skippedTotal == 0) {
        out += "<p class=\"muted\" id=\"no-damage\">No bytes were skipped.</p>";
        return;
    }
    out += "<figure>";
    DamageStrip(out, m);
    out += "</figure>";
    OpenTable(out, "skipped", {"Offset", "Length", "Where", "What was wrong there"});
    for (const DamagedRange& r : m.skipped) {
        // Built from the neighbours that are known: both give "after frame 7 (...), before frame 8
        // (...)", one gives only its half. It holds links, so it goes into the row unescaped,
        // unlike the reason beside it.
        std::string where;
        if (r.frameBefore) where = "after " + PlaceText(m, *r.frameBefore);
        if (r.frameAfter) {
            where += (where.empty() ? "before " : ", before ") + PlaceText(m, *r.frameAfter);
        }
        // Neither side is set when no frame was read before the range or after it.
        if (where.empty()) where = "no frame read around it";
        out += "<tr class=\"skipped\"><td>" + Count(r.range.offset) + "</td><td>" +
               Plural(r.range.length, "byte", "bytes") + "</td><td>" + where + "</td><td>" +
               Escape(r.range.reason) + "</td></tr>";
    }
    CloseTable(out, m.skipped.size(), m.skippedTotal);
}

}  // namespace

// Only reads the model, which must be finished: before that the last frame is missing from the
// counts and the last GOP from the chart.
std::string RenderHtml(const Model& m) {
    std::string out;
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    // A policy in a meta tag governs only what comes after it, so it stands ahead of the style.
    // The attribute is in double quotes, so the policy itself may use only single ones.
    out += kPolicy;
    out +=
        "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"color-scheme\" content=\"light dark\"><title>";
    // The file's name is free text and may contain markup characters, so it is escaped here and
    // again for the heading.
    out += Escape(m.file) + " – framescope report</title><style>";
    out += kStyle;
    // The patterns are written once for the whole page, because the styles refer to them by id and
    // an id must be unique.
    out += "</style></head><body>" + PatternDefinitions() + "<main><h1>" + Escape(m.file) + "</h1>";
    out += "<p class=\"muted\">A recording at a glance, written by framescope " +
           std::to_string(FRAMESCOPE_VERSION_MAJOR) + "." +
           std::to_string(FRAMESCOPE_VERSION_MINOR) + "." +
           std::to_string(FRAMESCOPE_VERSION_PATCH) + ". Stream header: word0 " +
           std::to_string(m.header.uiWord0) + ", word2 " + std::to_string(m.header.uiWord2) +
           ", word4 " + std::to_string(m.header.uiWord4) + ".</p>";
    out += "<section id=\"summary\"><h2>Summary</h2>";
    Summary(out, m);
    // From here on most strings close one section and open the next. To move a section, move its
    // tags along with its calls, or the nesting breaks.
    out += "</section><section id=\"segments\"><h2>Video segments</h2>";
    SegmentTable(out, m);
    out += "</section><section><h2>Frame size</h2><figure>";
    // The frame links in the tables lead into this chart, so leaving it out would leave them
    // without a target.
    FrameSizeChart(out, m);
    out += "</figure></section><section id=\"times\"><h2>Frame time</h2><figure>";
    TimeChart(out, m);
    out += "</figure>";
    // The lists stand in the same section as the time chart, since the cards for duration and for
    // time jumps both link to "times".
    JumpTable(out, m, "gaps", "Gaps", m.gaps, m.gapsTotal);
    JumpTable(out, m, "steps-back", "Steps back", m.stepsBack, m.stepsBackTotal);
    OutlierTable(out, m);
    out += "</section><section><h2>Bitrate</h2><figure>";
    BitrateChart(out, m);
    out += "</figure></section><section id=\"frame-ids\"><h2>Frame ids</h2>";
    IdTable(out, m);
    out += "</section><section id=\"key-frames\"><h2>Key frames and GOP lengths</h2><figure>";
    GopChart(out, m);
    out += "</figure>";
    KeyFrameTable(out, m);
    out += "</section><section id=\"user-data-section\"><h2>User data</h2><figure>";
    UserDataChart(out, m);
    out += "</figure>";
    ItemTables(out, m);
    out += "</section><section id=\"encryption-section\"><h2>Encryption</h2><figure>";
    EncryptionChart(out, m);
    out += "</figure></section><section id=\"damage-section\"><h2>Damaged ranges</h2>";
    // Writes its own figure, and only when ranges were skipped, so no figure tag is opened around
    // the call.
    DamageSection(out, m);
    out += "</section></main></body></html>\n";
    return out;
}

}  // namespace fstool::report
