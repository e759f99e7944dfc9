#include "report/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "framescope.h"
#include "output/item_text.h"
#include "output/time_format.h"

namespace fstool::report {

namespace {

// Nothing may come from outside the page: no script at all, styles only
// from the page itself, images only as data.
const char kPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
    "form-action 'none'";

const char kStyle[] = R"(
:root{color-scheme:light dark;--bg:#fff;--fg:#1f2328;--muted:#59636e;--grid:#d1d9e0;--card:#f6f8fa;
--t1:#0969da;--t2:#1a7f37;--t3:#8250df;--key:#cf222e;--warn:#bc4c00;--enc:#9a6700;--bad:#cf222e}
@media (prefers-color-scheme:dark){:root{--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--grid:#3d444d;
--card:#151b23;--t1:#4493f8;--t2:#3fb950;--t3:#ab7df8;--key:#f85149;--warn:#db6d28;--enc:#d29922;--bad:#f85149}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}
main{max-width:1200px;margin:0 auto;padding:16px}
h1{font-size:1.5em;margin:.2em 0;overflow-wrap:anywhere}h2{font-size:1.2em;margin:1.6em 0 .4em}
.muted,figcaption{color:var(--muted);font-size:.9em}
dl.summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(165px,1fr));gap:8px;margin:0}
dl.summary div{background:var(--card);border:1px solid var(--grid);border-radius:6px;padding:8px 10px}
dt{color:var(--muted);font-size:.85em}dd{margin:0;font-weight:600;overflow-wrap:anywhere}
figure{margin:0}.chart{overflow-x:auto}.chart svg{display:block;width:100%;min-width:720px;height:auto}
svg text{fill:var(--fg);font:13px system-ui,sans-serif}svg .axis{stroke:var(--muted);stroke-width:1}
svg .grid{stroke:var(--grid);stroke-width:1}svg .label{fill:var(--muted)}
.t1{fill:var(--t1);background:var(--t1)}.t2{fill:var(--t2);background:var(--t2)}.t3{fill:var(--t3);background:var(--t3)}
.key{fill:var(--key);background:var(--key)}.gap{fill:var(--warn);background:var(--warn)}
.back{fill:var(--key);background:var(--key)}.enc{fill:var(--enc);background:var(--enc)}
.unread{fill:var(--bad);background:var(--bad)}.clear{fill:var(--grid);background:var(--grid)}
.bad{fill:var(--bad);background:var(--bad)}.bar{fill:var(--t1);background:var(--t1)}
ul.legend{list-style:none;padding:0;margin:.3em 0;display:flex;flex-wrap:wrap;gap:4px 16px;font-size:.9em}
ul.legend span{display:inline-block;width:.9em;height:.9em;border-radius:2px;margin-right:.35em;vertical-align:-.1em}
.scroll{overflow:auto;max-height:420px;border:1px solid var(--grid);border-radius:6px}
table{border-collapse:collapse;width:100%;font-size:.9em}th,td{text-align:left;padding:3px 8px;border-bottom:1px solid var(--grid);vertical-align:top}
th{position:sticky;top:0;background:var(--card)}td.when{white-space:nowrap}td.value{font-family:ui-monospace,monospace;overflow-wrap:anywhere;word-break:break-all}
)";

// Plot area of every chart, in the SVG's own units.
constexpr double kWidth = 960;
constexpr double kLeft = 84;
constexpr double kRight = 28;
constexpr double kTop = 14;
constexpr double kBottom = 46;

std::string F(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string Count(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return Count(n) + " " + (n == 1 ? one : many);
}

std::string Size(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0) return Plural(bytes, "byte", "bytes");
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string Duration(std::uint64_t seconds) {
    const std::uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char text[64];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%llu h %02llu min %02llu s",
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else {
        std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(s));
    }
    return text;
}

// "2023-11-14 22:13:20 UTC"
std::string Utc(std::uint32_t seconds) {
    std::string text = IsoUtc(seconds);
    if (text.size() == 20) text = text.substr(0, 10) + " " + text.substr(11, 8) + " UTC";
    return text;
}

// About `wanted` round values from lo to hi (1, 2 or 5 times a power of 10).
std::vector<double> Ticks(double lo, double hi, int wanted) {
    std::vector<double> ticks;
    if (!(hi > lo)) return {lo};
    const double raw = (hi - lo) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw) break;
    }
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back(v);
    return ticks;
}

// Round seconds for a time axis: 1 s to a day.
std::vector<double> TimeTicks(double lo, double hi, int wanted) {
    const double steps[] = {1,   2,   5,    10,   15,   30,    60,    120,  300,
                            600, 900, 1800, 3600, 7200, 21600, 43200, 86400};
    double step = steps[0];
    for (const double s : steps) {
        step = s;
        if ((hi - lo) / s <= wanted) break;
    }
    if ((hi - lo) / step > wanted) return Ticks(lo, hi, wanted);
    std::vector<double> ticks;
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) ticks.push_back(v);
    return ticks;
}

// A unit for an axis of bytes that keeps its labels short.
struct ByteUnit {
    double size;
    const char* name;
};
ByteUnit UnitFor(double top) {
    if (top < 10 * 1024.0) return {1, "bytes"};
    if (top < 10 * 1048576.0) return {1024, "KiB"};
    if (top < 10 * 1073741824.0) return {1048576, "MiB"};
    return {1073741824, "GiB"};
}

std::vector<double> ByteTicks(double top, const ByteUnit& unit, int wanted) {
    std::vector<double> ticks = Ticks(0, top / unit.size, wanted);
    for (double& v : ticks) v *= unit.size;
    return ticks;
}

std::string ByteLabel(double v, const ByteUnit& unit) {
    const double scaled = v / unit.size;
    if (scaled == std::floor(scaled)) return Count(static_cast<std::uint64_t>(scaled));
    char text[32];
    std::snprintf(text, sizeof text, "%g", scaled);
    return text;
}

// Whole numbers only, for axes of counts.
std::vector<double> WholeTicks(double lo, double hi, int wanted) {
    std::vector<double> ticks = Ticks(lo, hi, wanted);
    ticks.erase(
        std::remove_if(ticks.begin(), ticks.end(), [](double v) { return v != std::floor(v); }),
        ticks.end());
    return ticks;
}

struct Plot {
    double x0, x1, y0, y1;
    double height;

    double X(double v) const { return kLeft + (v - x0) / (x1 - x0) * (kWidth - kLeft - kRight); }
    double Y(double v) const {
        return height - kBottom - (v - y0) / (y1 - y0) * (height - kTop - kBottom);
    }
    double Bottom() const { return height - kBottom; }
};

using Label = std::function<std::string(double)>;

std::string Integer(double v) { return Count(static_cast<std::uint64_t>(std::llround(v))); }

void OpenChart(std::string& out, const char* id, const std::string& description, const Plot& plot) {
    out += "<div class=\"chart\"><svg id=\"" + std::string(id) + "\" viewBox=\"0 0 " + F(kWidth) +
           " " + F(plot.height) + "\" role=\"img\" aria-label=\"" + Escape(description) +
           "\" xmlns=\"http://www.w3.org/2000/svg\">";
}

void CloseChart(std::string& out) { out += "</svg></div>"; }

void Axes(std::string& out, const Plot& p, const std::string& xLabel, const std::string& yLabel,
          const std::vector<double>& xTicks, const Label& xText, const std::vector<double>& yTicks,
          const Label& yText) {
    out += "<g class=\"axes\">";
    for (const double v : yTicks) {
        const std::string y = F(p.Y(v));
        out += "<line class=\"grid\" x1=\"" + F(kLeft) + "\" x2=\"" + F(kWidth - kRight) +
               "\" y1=\"" + y + "\" y2=\"" + y + "\"/><text x=\"" + F(kLeft - 6) + "\" y=\"" + y +
               "\" dy=\"4\" text-anchor=\"end\">" + Escape(yText(v)) + "</text>";
    }
    for (const double v : xTicks) {
        const std::string x = F(p.X(v));
        out += "<line class=\"axis\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + F(p.Bottom()) +
               "\" y2=\"" + F(p.Bottom() + 5) + "\"/><text x=\"" + x + "\" y=\"" +
               F(p.Bottom() + 19) + "\" text-anchor=\"middle\">" + Escape(xText(v)) + "</text>";
    }
    out += "<line class=\"axis\" x1=\"" + F(kLeft) + "\" x2=\"" + F(kWidth - kRight) + "\" y1=\"" +
           F(p.Bottom()) + "\" y2=\"" + F(p.Bottom()) + "\"/>";
    out += "<text class=\"label\" x=\"" + F((kLeft + kWidth - kRight) / 2) + "\" y=\"" +
           F(p.height - 6) + "\" text-anchor=\"middle\">" + Escape(xLabel) + "</text>";
    if (!yLabel.empty()) {
        out += "<text class=\"label\" transform=\"rotate(-90)\" x=\"" +
               F(-(kTop + p.Bottom()) / 2) + "\" y=\"14\" text-anchor=\"middle\">" +
               Escape(yLabel) + "</text>";
    }
    out += "</g>";
}

void Rect(std::string& out, const char* cls, double x, double y, double w, double h) {
    out += "<rect class=\"" + std::string(cls) + "\" x=\"" + F(x) + "\" y=\"" + F(y) +
           "\" width=\"" + F(std::max(w, 1.0)) + "\" height=\"" + F(std::max(h, 1.0)) + "\"/>";
}

void Legend(std::string& out, std::initializer_list<std::pair<const char*, std::string>> entries) {
    out += "<ul class=\"legend\">";
    for (const auto& [cls, text] : entries) {
        out += "<li><span class=\"" + std::string(cls) + "\"></span>" + Escape(text) + "</li>";
    }
    out += "</ul>";
}

std::string FramesOf(const Bin& bin) {
    if (bin.count == 1) return "frame " + Count(bin.first);
    return "frames " + Count(bin.first) + "–" + Count(bin.last);
}

// A bin's extent on the frame-index axis.
double BinWidth(const Bin& bin) { return static_cast<double>(bin.last - bin.first + 1); }

std::string BinCaption(const Model& m) {
    if (m.series.Width() <= 1) return "Each mark is one frame.";
    return "Each mark sums up " + Count(m.series.Width()) + " consecutive frames (" +
           Count(m.series.Bins().size()) + " marks); hover a mark for its figures.";
}

const char* const kTypeCss[kTypeClasses] = {"t1", "t2", "t3"};
const char* const kTypeName[kTypeClasses] = {"frame type 1", "frame type 2", "other frame types"};

// The x range of the frame-index charts: one unit per frame.
Plot IndexPlot(const Model& m, double y0, double y1, double height) {
    const double first = static_cast<double>(m.firstIndex);
    return Plot{first, std::max(static_cast<double>(m.endIndex), first + 1), y0, y1, height};
}

std::vector<double> IndexTicks(const Model& m) {
    return WholeTicks(static_cast<double>(m.firstIndex), static_cast<double>(m.endIndex), 8);
}

void SummaryItem(std::string& out, const char* id, const char* label, const std::string& value) {
    out += "<div><dt>" + std::string(label) + "</dt><dd id=\"" + id + "\">" + Escape(value) +
           "</dd></div>";
}

void Summary(std::string& out, const Model& m) {
    out += "<dl class=\"summary\">";
    std::string fileSize = "unknown (not a regular file)";
    if (m.fileSize) {
        fileSize = Size(*m.fileSize);
        if (*m.fileSize >= 1024) fileSize += " (" + Plural(*m.fileSize, "byte", "bytes") + ")";
    }
    SummaryItem(out, "sum-file-size", "File size", fileSize);
    SummaryItem(out, "sum-codec", "Codec",
                (m.codec == "h265" ? "H.265" : "H.264") + std::string(" (") + m.codecFrom + ")");
    const StreamDetails& d = m.details;
    const auto detail = [&d](const std::string& v) { return v.empty() ? d.missing : v; };
    SummaryItem(out, "sum-resolution", "Resolution", detail(d.resolution));
    SummaryItem(out, "sum-profile", "Profile and level", detail(d.profile));
    SummaryItem(out, "sum-bit-depth", "Bit depth and chroma",
                d.bitDepth.empty() ? d.missing : d.bitDepth + ", " + d.chroma);
    std::string duration = "no frames";
    if (m.firstTime) {
        duration =
            Duration(*m.maxTime - *m.minTime) + ", " + Utc(*m.minTime) + " to " + Utc(*m.maxTime);
    }
    SummaryItem(out, "sum-duration", "Duration (by frame times)", duration);
    SummaryItem(out, "sum-frames", "Frames", Count(m.frames));
    std::string keys = Count(m.keyFrames);
    if (m.keyFramesUnknown > 0) keys += " (" + Count(m.keyFramesUnknown) + " frames unreadable)";
    SummaryItem(out, "sum-key-frames", "Key frames (IDR/IRAP)", keys);
    std::string encrypted = Count(m.encrypted);
    if (m.encrypted > 0) {
        encrypted += m.keyGiven ? ", " + Count(m.decrypted) + " readable with the key"
                                : ", unreadable without a key";
    }
    SummaryItem(out, "sum-encrypted", "Encrypted frames", encrypted);
    std::string damage = m.skippedTotal == 0 ? "none"
                                             : Plural(m.skippedTotal, "range", "ranges") + ", " +
                                                   Plural(m.skippedBytes, "byte", "bytes");
    if (m.error) damage = "read stopped: " + *m.error;
    SummaryItem(out, "sum-damaged", "Damaged ranges", damage);
    std::string items = m.eventsTotal == 0 ? "none" : "";
    for (const auto& [kind, n] : m.eventCounts) {
        items += (items.empty() ? "" : ", ") + kind + " " + Count(n);
    }
    SummaryItem(out, "sum-user-data", "User-data items", items);
    SummaryItem(out, "sum-time-jumps", "Time gaps and steps back",
                Plural(m.gapsTotal, "gap", "gaps") + ", " +
                    Plural(m.stepsBackTotal, "step back", "steps back"));
    out += "</dl>";
}

void FrameSizeChart(std::string& out, const Model& m) {
    const auto& bins = m.series.Bins();
    std::uint32_t top = 1;
    for (const Bin& b : bins) {
        for (int c = 0; c < kTypeClasses; ++c) {
            if (b.typeCount[c] > 0) top = std::max(top, b.maxLen[c]);
        }
    }
    const ByteUnit bytes = UnitFor(top);
    const std::vector<double> yTicks = ByteTicks(top, bytes, 5);
    const Plot p = IndexPlot(m, 0, std::max<double>(top, yTicks.back()) * 1.05, 300);
    OpenChart(out, "frame-sizes", "Frame size against frame index, by frame type", p);
    Axes(out, p, "frame index", std::string("frame size (") + bytes.name + ")", IndexTicks(m),
         Integer, yTicks, [bytes](double v) { return ByteLabel(v, bytes); });
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : bins) {
        const double x = p.X(static_cast<double>(b.first));
        const double w = unit * BinWidth(b);
        std::string title = FramesOf(b);
        out += "<g class=\"bin\">";
        for (int c = 0; c < kTypeClasses; ++c) {
            if (b.typeCount[c] == 0) continue;
            // A light column up to the smallest frame, solid from there to
            // the largest.
            const double lowest = p.Y(b.minLen[c]);
            out += "<g class=\"" + std::string(kTypeCss[c]) + "\">";
            if (lowest < p.Bottom() - 1) {
                out += "<rect opacity=\"0.3\" x=\"" + F(x) + "\" y=\"" + F(lowest) + "\" width=\"" +
                       F(std::max(w, 1.0)) + "\" height=\"" + F(p.Bottom() - lowest) + "\"/>";
            }
            Rect(out, kTypeCss[c], x, p.Y(b.maxLen[c]) - 1, w, lowest - p.Y(b.maxLen[c]) + 2);
            out += "</g>";
            title +=
                "\n" + std::string(kTypeName[c]) + ": " + Count(b.typeCount[c]) + ", " +
                (b.minLen[c] == b.maxLen[c] ? Count(b.minLen[c])
                                            : Count(b.minLen[c]) + " to " + Count(b.maxLen[c])) +
                " bytes";
        }
        if (b.keyFrames > 0) {
            out +=
                "<path class=\"key\" d=\"M" + F(x + w / 2) + " " + F(kTop + 8) + "l-5 -8h10z\"/>";
            title += "\nkey frames: " + Count(b.keyFrames);
        }
        out += "<title>" + Escape(title) + "</title></g>";
    }
    CloseChart(out);
    Legend(out, {{"t1", "frame type 1 (key pictures in files the tool packs)"},
                 {"t2", "frame type 2"},
                 {"t3", "other frame types"},
                 {"key", "key frame (IDR/IRAP) in this mark"}});
    out += "<figcaption>Whole frame length (header, data and extension blocks). " + BinCaption(m) +
           " The solid part of a mark spans the smallest to the largest frame of its "
           "type.</figcaption>";
}

std::string TimeLabel(double v, double span) {
    std::string iso = IsoUtc(static_cast<std::uint32_t>(std::llround(v)));
    return span <= 86400 ? iso.substr(11, 8) : iso.substr(5, 5) + " " + iso.substr(11, 5);
}

void TimeChart(std::string& out, const Model& m) {
    const double lo = m.minTime.value_or(0);
    const double hi = std::max<double>(m.maxTime.value_or(0), lo + 1);
    const double span = hi - lo;
    const Plot p = IndexPlot(m, lo - span * 0.02, hi + span * 0.02, 300);
    OpenChart(out, "frame-times", "Frame time against frame index, gaps and steps back marked", p);
    Axes(out, p, "frame index", "time (UTC)", IndexTicks(m), Integer, TimeTicks(lo, hi, 6),
         [span](double v) { return TimeLabel(v, span); });
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        const double x = p.X(static_cast<double>(b.first));
        out += "<g class=\"bin\">";
        Rect(out, "t1", x, p.Y(b.maxTime) - 1.5, unit * BinWidth(b),
             p.Y(b.minTime) - p.Y(b.maxTime) + 3);
        out += "<title>" +
               Escape(FramesOf(b) + "\n" + Utc(b.minTime) +
                      (b.minTime == b.maxTime ? "" : " to " + Utc(b.maxTime))) +
               "</title></g>";
    }
    const auto marks = [&](const std::vector<TimeJump>& jumps, const char* cls, const char* what) {
        for (const TimeJump& j : jumps) {
            const double x = p.X(static_cast<double>(j.frame));
            out += "<g class=\"" + std::string(cls) + "-mark\">";
            Rect(out, cls, x - 1, kTop, 2, p.Bottom() - kTop);
            out += "<title>" +
                   Escape(std::string(what) + " before frame " + Count(j.frame) + ": " +
                          Utc(j.from) + " to " + Utc(j.to)) +
                   "</title></g>";
        }
    };
    marks(m.gaps, "gap", "gap");
    marks(m.stepsBack, "back", "step back");
    CloseChart(out);
    Legend(out, {{"t1", "frame time"},
                 {"gap", "gap: more than " + Plural(m.gapSeconds, "second", "seconds") +
                             " without a frame"},
                 {"back", "step back: a frame earlier than the one before"}});
    out +=
        "<figcaption>Frame times are whole seconds: the time item of the frame's user data, "
        "else the frame header's time. " +
        BinCaption(m) + "</figcaption>";
}

void JumpTable(std::string& out, const char* id, const char* title,
               const std::vector<TimeJump>& jumps, std::size_t total) {
    out += "<h3>" + std::string(title) + " (" + Count(total) + ")</h3>";
    if (jumps.empty()) {
        out += "<p class=\"muted\">None.</p>";
        return;
    }
    out += "<div class=\"scroll\"><table id=\"" + std::string(id) +
           "\"><thead><tr><th>Before frame</th><th>From</th><th>To</th><th>Step</th></tr></thead>"
           "<tbody>";
    for (const TimeJump& j : jumps) {
        const std::int64_t step = std::int64_t{j.to} - j.from;
        out += "<tr class=\"jump\"><td>" + Count(j.frame) + "</td><td>" + Utc(j.from) +
               "</td><td>" + Utc(j.to) + "</td><td>" + (step < 0 ? "−" : "+") +
               Duration(static_cast<std::uint64_t>(step < 0 ? -step : step)) + "</td></tr>";
    }
    out += "</tbody></table></div>";
    if (total > jumps.size()) {
        out += "<p class=\"muted\">The first " + Count(jumps.size()) + " of " + Count(total) +
               " are listed.</p>";
    }
}

void GopChart(std::string& out, const Model& m) {
    if (m.gopLengths.empty()) {
        out += "<p class=\"muted\" id=\"gop-none\">No key frames were found" +
               std::string(m.keyFramesUnknown > 0 ? " among the readable frames." : ".") + "</p>";
        return;
    }
    // One bar per length, or per range of lengths when there are many.
    const std::size_t lo = m.gopLengths.begin()->first;
    const std::size_t hi = m.gopLengths.rbegin()->first;
    constexpr std::size_t kBars = 60;
    const std::size_t width = std::max<std::size_t>(1, (hi - lo + kBars) / kBars);
    std::map<std::size_t, std::size_t> bars;
    std::size_t most = 1, gops = 0;
    for (const auto& [length, n] : m.gopLengths) {
        most = std::max(most, bars[(length - lo) / width] += n);
        gops += n;
    }
    const std::size_t slots = (hi - lo) / width + 1;
    const std::vector<double> yTicks = WholeTicks(0, static_cast<double>(most), 4);
    const Plot p{0, static_cast<double>(slots), 0,
                 std::max(static_cast<double>(most), yTicks.back()) * 1.08, 240};
    OpenChart(out, "gop-lengths", "How many GOPs have each length", p);
    std::vector<double> xTicks;
    for (std::size_t s = 0; s < slots; s += std::max<std::size_t>(1, slots / 8)) {
        xTicks.push_back(static_cast<double>(s) + 0.5);
    }
    Axes(
        out, p, "GOP length (frames from a key frame to the next)", "GOPs", xTicks,
        [lo, width](double v) {
            const std::size_t first = lo + static_cast<std::size_t>(v) * width;
            return width == 1 ? Count(first) : Count(first) + "–" + Count(first + width - 1);
        },
        yTicks, Integer);
    const double unit = p.X(1) - p.X(0);
    const double barWidth = std::min(unit * 0.8, 48.0);
    for (const auto& [slot, n] : bars) {
        const double x = p.X(static_cast<double>(slot) + 0.5) - barWidth / 2;
        const std::size_t first = lo + slot * width;
        out += "<g class=\"bar-mark\">";
        Rect(out, "bar", x, p.Y(static_cast<double>(n)), barWidth,
             p.Bottom() - p.Y(static_cast<double>(n)));
        out += "<title>" +
               Escape((width == 1 ? "length " + Count(first)
                                  : "lengths " + Count(first) + " to " + Count(first + width - 1)) +
                      ": " + Plural(n, "GOP", "GOPs")) +
               "</title></g>";
    }
    CloseChart(out);
    std::uint64_t sum = 0;
    for (const auto& [length, n] : m.gopLengths) sum += std::uint64_t{length} * n;
    out += "<figcaption id=\"gop-summary\">" + Plural(gops, "GOP", "GOPs") + ", " + Count(lo) +
           " to " + Count(hi) + " frames, " +
           F(static_cast<double>(sum) / static_cast<double>(gops)) +
           " on average. The last GOP runs to the end of the recording.</figcaption>";
}

const char* const kLaneCss[kItemKinds] = {"t1", "t2", "t3", "enc", "key"};

void UserDataChart(std::string& out, const Model& m) {
    constexpr double kLane = 26;
    const Plot p = IndexPlot(m, 0, kItemKinds, kTop + kBottom + kLane * kItemKinds);
    OpenChart(out, "user-data", "User-data items by frame, one lane per item type", p);
    std::vector<double> lanes;
    for (int k = 0; k < kItemKinds; ++k) lanes.push_back(kItemKinds - k - 0.5);
    Axes(out, p, "frame index", "", IndexTicks(m), Integer, lanes, [](double v) {
        const int k = kItemKinds - 1 - static_cast<int>(v);
        return std::string(KindName(static_cast<ItemKind>(k)));
    });
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        bool any = false;
        for (int k = 0; k < kItemKinds; ++k) any = any || b.items[k] > 0;
        if (!any) continue;
        const double x = p.X(static_cast<double>(b.first));
        std::string title = FramesOf(b);
        out += "<g class=\"bin\">";
        for (int k = 0; k < kItemKinds; ++k) {
            if (b.items[k] == 0) continue;
            const double y = p.Y(kItemKinds - k - 0.5);
            Rect(out, kLaneCss[k], x, y - 8, std::max(unit * BinWidth(b), 2.0), 16);
            title +=
                "\n" + std::string(KindName(static_cast<ItemKind>(k))) + ": " + Count(b.items[k]);
        }
        out += "<title>" + Escape(title) + "</title></g>";
    }
    CloseChart(out);
    out += "<figcaption>" + BinCaption(m) +
           " Outputs (lpr) count each output. Encrypted frames show no user data unless the key "
           "was given.</figcaption>";
}

void EventTable(std::string& out, const Model& m) {
    if (m.events.empty()) {
        out += "<p class=\"muted\">No user data was found.</p>";
        return;
    }
    out +=
        "<div class=\"scroll\"><table id=\"events\"><thead><tr><th>Frame</th><th>Frame time</th>"
        "<th>Item</th><th>Value</th></tr></thead><tbody>";
    for (const UserDataEvent& e : m.events) {
        std::string item = std::string(KindName(e.kind)) + " (" + KindTag(e.kind) + ")";
        if (e.kind == ItemKind::Outputs) item += " output " + std::to_string(e.output);
        out += "<tr class=\"event\"><td>" + Count(e.frame) + "</td><td class=\"when\">" +
               Utc(e.time) + "</td><td>" + Escape(item) + "</td><td class=\"value\">" +
               (e.text ? "“" + Escape(e.value) + "”" : Escape(e.value)) + "</td></tr>";
    }
    out += "</tbody></table></div>";
    if (m.eventsTotal > m.events.size()) {
        out += "<p class=\"muted\">The first " + Count(m.events.size()) + " of " +
               Count(m.eventsTotal) + " items are listed; the chart shows all of them.</p>";
    }
}

void EncryptionChart(std::string& out, const Model& m) {
    const Plot p = IndexPlot(m, 0, 1, kTop + kBottom + 40);
    OpenChart(out, "encryption", "Which frames are encrypted", p);
    Axes(out, p, "frame index", "", IndexTicks(m), Integer, {}, Integer);
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        const double x = p.X(static_cast<double>(b.first));
        const double w = unit * BinWidth(b);
        const double clearShare =
            static_cast<double>(b.count - b.encrypted) / static_cast<double>(b.count);
        const double readShare =
            static_cast<double>(b.encrypted - b.unreadable) / static_cast<double>(b.count);
        const double top = kTop, height = p.Bottom() - kTop - 4;
        out += "<g class=\"bin\">";
        double y = top;
        const auto part = [&](const char* cls, double share) {
            if (share <= 0) return;
            Rect(out, cls, x, y, w, height * share);
            y += height * share;
        };
        part("clear", clearShare);
        part("enc", readShare);
        part("unread", 1 - clearShare - readShare);
        out += "<title>" +
               Escape(FramesOf(b) + "\nencrypted: " + Count(b.encrypted) + " of " + Count(b.count) +
                      (b.unreadable > 0 ? ", " + Count(b.unreadable) + " unreadable" : "")) +
               "</title></g>";
    }
    CloseChart(out);
    Legend(out, {{"clear", "not encrypted"},
                 {"enc", "encrypted, decrypted with the key"},
                 {"unread", m.keyGiven ? "encrypted, failed to decrypt (wrong key or damaged)"
                                       : "encrypted (no key given)"}});
    out += "<figcaption>" + BinCaption(m) +
           " A mark's colours share its height as its frames "
           "do.</figcaption>";
}

void DamageSection(std::string& out, const Model& m) {
    if (m.error) {
        out += "<p id=\"read-stopped\"><strong>The read stopped at damage:</strong> " +
               Escape(*m.error) + " (with --resync the tool skips to the next frame).</p>";
    }
    if (m.skippedTotal == 0) {
        out += "<p class=\"muted\" id=\"no-damage\">No bytes were skipped.</p>";
        return;
    }
    const double size = static_cast<double>(m.fileSize.value_or(1));
    const Plot p{0, std::max(size, 1.0), 0, 1, kTop + kBottom + 30};
    OpenChart(out, "damage", "Where in the file bytes were skipped", p);
    const ByteUnit bytes = UnitFor(size);
    Axes(
        out, p, std::string("file offset (") + bytes.name + ")", "", ByteTicks(size, bytes, 8),
        [bytes](double v) { return ByteLabel(v, bytes); }, {}, Integer);
    Rect(out, "clear", kLeft, kTop, kWidth - kLeft - kRight, p.Bottom() - kTop - 4);
    for (const SkippedRange& r : m.skipped) {
        const double x = p.X(static_cast<double>(r.offset));
        const double w = p.X(static_cast<double>(r.offset + r.length)) - x;
        out += "<g class=\"range\">";
        Rect(out, "bad", x, kTop, std::max(w, 2.0), p.Bottom() - kTop - 4);
        out += "<title>" +
               Escape("offset " + Count(r.offset) + ", " + Plural(r.length, "byte", "bytes") +
                      ": " + r.reason) +
               "</title></g>";
    }
    CloseChart(out);
    out +=
        "<div class=\"scroll\"><table id=\"skipped\"><thead><tr><th>Offset</th><th>Length</th>"
        "<th>What was wrong there</th></tr></thead><tbody>";
    for (const SkippedRange& r : m.skipped) {
        out += "<tr class=\"skipped\"><td>" + Count(r.offset) + "</td><td>" +
               Plural(r.length, "byte", "bytes") + "</td><td>" + Escape(r.reason) + "</td></tr>";
    }
    out += "</tbody></table></div>";
    if (m.skippedTotal > m.skipped.size()) {
        out += "<p class=\"muted\">The first " + Count(m.skipped.size()) + " of " +
               Count(m.skippedTotal) + " ranges are listed.</p>";
    }
}

}  // namespace

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderHtml(const Model& m) {
    std::string out;
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += kPolicy;
    out +=
        "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"color-scheme\" content=\"light dark\"><title>";
    out += Escape(m.file) + " – framescope report</title><style>";
    out += kStyle;
    out += "</style></head><body><main><h1>" + Escape(m.file) + "</h1>";
    out += "<p class=\"muted\">A recording at a glance, written by framescope " +
           std::to_string(FRAMESCOPE_VERSION_MAJOR) + "." +
           std::to_string(FRAMESCOPE_VERSION_MINOR) + "." +
           std::to_string(FRAMESCOPE_VERSION_PATCH) + ". Stream header: word0 " +
           std::to_string(m.header.uiWord0) + ", word2 " + std::to_string(m.header.uiWord2) +
           ", word4 " + std::to_string(m.header.uiWord4) + ".</p>";
    out += "<section id=\"summary\"><h2>Summary</h2>";
    Summary(out, m);
    out += "</section><section><h2>Frame size</h2><figure>";
    FrameSizeChart(out, m);
    out += "</figure></section><section><h2>Frame time</h2><figure>";
    TimeChart(out, m);
    out += "</figure>";
    JumpTable(out, "gaps", "Gaps", m.gaps, m.gapsTotal);
    JumpTable(out, "steps-back", "Steps back", m.stepsBack, m.stepsBackTotal);
    out += "</section><section><h2>GOP lengths</h2><figure>";
    GopChart(out, m);
    out += "</figure></section><section><h2>User data</h2><figure>";
    UserDataChart(out, m);
    out += "</figure>";
    EventTable(out, m);
    out += "</section><section><h2>Encryption</h2><figure>";
    EncryptionChart(out, m);
    out += "</figure></section><section><h2>Damaged ranges</h2>";
    DamageSection(out, m);
    out += "</section></main></body></html>\n";
    return out;
}

}  // namespace fstool::report
