/*
 * Turns the collected figures of a recording into charts, appended to `out` as SVG with a legend
 * and a caption below. A chart first finds the range of its values, from which come the ticks, the
 * labels and the left margin, and these give the Plot that maps values to pixels. OpenChart, Axes,
 * the marks, CloseChart, Legend and the caption then follow in that order, since the text is only
 * ever appended; marks written later lie over earlier ones. The model is only read, and its series
 * of frame bins feeds the charts along the frame index, while bitrate and damage have bins of
 * their own. Without key frames or frame times, the GOP and bitrate charts leave a short paragraph
 * instead.
 */
#include "report/report_charts.h"

#include <algorithm>
#include <cmath>

#include "output/item_table.h"
#include "report/report_svg.h"
#include "report/report_text.h"

namespace fstool::report {

namespace {

// Indexed by type class, in step with kTypeName below. A larger kTypeClasses would still compile
// with these lists as they are and leave null pointers at the end, so both must grow with it.
const char* const kTypeCss[kTypeClasses] = {"t1", "t2", "t3"};
const char* const kTypeName[kTypeClasses] = {"frame type 1", "frame type 2", "other frame types"};
// Indexed by the value of an ItemKind, so the order here must follow that enum, and a new kind
// needs an entry.
const char* const kLaneCss[kItemKinds] = {"k0", "k1", "k2", "k3", "k4"};

// Both ends of a bin are inclusive: a bin from frame 100 to frame 199 reads "frames 100–199", and
// BinWidth makes it 100 units wide.
std::string FramesOf(const Bin& bin) {
    if (bin.count == 1) return "frame " + Count(bin.first);
    return "frames " + Count(bin.first) + "–" + Count(bin.last);
}

// A bin's extent on the frame-index axis.
double BinWidth(const Bin& bin) { return static_cast<double>(bin.last - bin.first + 1); }

// The width is that of the whole series, so one sentence holds for every mark of the chart. A
// width of 1 means that no frames were merged.
std::string BinCaption(const Model& m) {
    if (m.series.Width() <= 1) return "Each mark is one frame.";
    return "Each mark sums up " + Count(m.series.Width()) + " consecutive frames (" +
           Count(m.series.Bins().size()) + " marks); hover a mark for its figures.";
}

// The x range of the frame-index charts: one unit per frame.
Plot IndexPlot(const Model& m, double y0, double y1, double height, double left = 84) {
    const double first = static_cast<double>(m.firstIndex);
    // The end is kept at least one past the start, so that a recording without frames still gets
    // an axis of nonzero length to scale by.
    return Plot{first, std::max(static_cast<double>(m.endIndex), first + 1), y0, y1, height, left};
}

std::vector<double> IndexTicks(const Model& m) {
    return WholeTicks(static_cast<double>(m.firstIndex), static_cast<double>(m.endIndex), 8);
}

// `number` counts from 1, while the list of segments is indexed from 0; callers add the one. The
// format is optional, and without it the title ends after the cause.
std::string SegmentTitle(const Segment& s, std::size_t number) {
    std::string text =
        "segment " + Count(number) + " from frame " + Count(s.first) + " (" + s.cause + ")";
    if (s.format) text += ": " + s.format->codec + ", " + s.format->resolution;
    return text;
}

// Where each segment after the first begins, on the x-axis.
template <typename Position>
void SegmentMarks(std::string& out, const Model& m, const Plot& p, Position position) {
    const std::vector<Segment>& segments = m.segments.Segments();
    // Starts at 1, as the first segment begins where the recording does and needs no mark. The
    // element at index 1 is thus titled "segment 2".
    for (std::size_t i = 1; i < segments.size(); ++i) {
        out += "<g class=\"seg-mark\">";
        Marker(out, Glyph::Diamond, "seg", p, p.X(position(segments[i])));
        out += "<title>" + Escape(SegmentTitle(segments[i], i + 1)) + "</title></g>";
    }
}

// For charts along the frame index. The bitrate chart and the damage strip call SegmentMarks with
// the segment's first time or first file offset instead, as their x-axes carry those units.
void IndexSegmentMarks(std::string& out, const Model& m, const Plot& p) {
    SegmentMarks(out, m, p, [](const Segment& s) { return static_cast<double>(s.first); });
}

// The entry appears only with a second segment, in line with SegmentMarks, which draws nothing for
// the first.
void AddSegmentLegend(const Model& m, std::vector<LegendEntry>& entries) {
    if (m.segments.Total() > 1)
        entries.push_back({Glyph::Diamond, "seg", "a video segment begins"});
}

// Brings its own leading "; ", so that the caller can append it without a check: one segment adds
// nothing to the sentence.
std::string SegmentWords(const Model& m) {
    if (m.segments.Total() <= 1) return "";
    return "; " + Plural(m.segments.Total(), "video segment", "video segments");
}

}  // namespace

// Draws up to one column per type class for each bin, all at the same x, with later classes over
// earlier ones. The hover text is built up along with the shapes and closes the group.
void FrameSizeChart(std::string& out, const Model& m) {
    const auto& bins = m.series.Bins();
    // `top` starts at 1 so that the axis has a height even without frames. `low` starts at the
    // largest value and stays there when nothing is counted, which is why the heading names sizes
    // only when there are frames.
    std::uint32_t top = 1, low = UINT32_MAX;
    for (const Bin& b : bins) {
        for (int c = 0; c < kTypeClasses; ++c) {
            // The smallest and largest length count only for a class that has frames in this bin;
            // without this check an empty class could pull `low` down.
            if (b.typeCount[c] == 0) continue;
            top = std::max(top, b.maxLen[c]);
            low = std::min(low, b.minLen[c]);
        }
    }
    // The unit is chosen once, from the largest frame, so that the ticks and the axis title agree
    // on it.
    const ByteUnit bytes = UnitFor(top);
    const std::vector<double> yTicks = ByteTicks(top, bytes, 5);
    const Label yText = [bytes](double v) { return ByteLabel(v, bytes); };
    // The axis reaches the largest frame or the last tick, whichever is higher, plus 5 percent of
    // headroom: a largest frame of 900 and a last tick of 1000 give 1050. This reads the last
    // tick, so the list must not be empty.
    const Plot p =
        IndexPlot(m, 0, std::max<double>(top, yTicks.back()) * 1.05, 300, LeftFor(yTicks, yText));
    OpenChart(out, "frame-sizes",
              "Frame size against frame index: " + Plural(m.frames, "frame", "frames") +
                  (m.frames > 0 ? " of " + Count(low) + " to " + Count(top) + " bytes" : "") +
                  ", " + Plural(m.keyFrames, "key frame", "key frames") + SegmentWords(m),
              p);
    Axes(out, p, "frame index", std::string("frame size (") + bytes.name + ")", IndexTicks(m),
         Integer, yTicks, yText);
    // Pixels per frame. Taking the difference of two positions cancels the left margin and the
    // first index, so it holds also when the axis does not start at 0.
    const double unit = p.X(1) - p.X(0);
    // Counts by index because the anchor is named after the bin's place in the series; links to it
    // must be made from the same bins.
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const Bin& b = bins[i];
        const double x = p.X(static_cast<double>(b.first));
        const double w = unit * BinWidth(b);
        std::string title = FramesOf(b);
        // The anchor that lists and events link to: the place of these frames.
        out += "<g class=\"bin\" id=\"" + PlaceId(i) + "\">";
        for (int c = 0; c < kTypeClasses; ++c) {
            if (b.typeCount[c] == 0) continue;
            // A light column up to the smallest frame, solid from there to
            // the largest.
            const double lowest = p.Y(b.minLen[c]);
            // SVG's y grows downwards, so the column runs from the smallest frame's y down to the
            // axis. It is left out when it would be lower than one pixel, and kept at least one
            // pixel wide where many bins crowd the chart.
            if (lowest < p.Bottom() - 1) {
                out += "<rect class=\"" + std::string(kTypeCss[c]) + " light\" x=\"" + F(x) +
                       "\" y=\"" + F(lowest) + "\" width=\"" + F(std::max(w, 1.0)) +
                       "\" height=\"" + F(p.Bottom() - lowest) + "\"/>";
            }
            // Extends one pixel beyond both ends, so that a bin whose frames all have the same
            // length still shows a line two pixels high instead of nothing.
            Rect(out, kTypeCss[c], x, p.Y(b.maxLen[c]) - 1, w, lowest - p.Y(b.maxLen[c]) + 2);
            // Shows a single figure when smallest and largest agree, else the range.
            title +=
                "\n" + std::string(kTypeName[c]) + ": " + Count(b.typeCount[c]) + ", " +
                (b.minLen[c] == b.maxLen[c] ? Count(b.minLen[c])
                                            : Count(b.minLen[c]) + " to " + Count(b.maxLen[c])) +
                " bytes";
        }
        // One triangle in the middle of the mark, however many key frames the bin holds; the
        // number is in the hover text.
        if (b.keyFrames > 0) {
            Marker(out, Glyph::Triangle, "key", p, x + w / 2);
            title += "\nkey frames: " + Count(b.keyFrames);
        }
        out += "<title>" + Escape(title) + "</title></g>";
    }
    IndexSegmentMarks(out, m, p);
    CloseChart(out);
    std::vector<LegendEntry> legend = {
        {Glyph::Box, "t1", "frame type 1 (key pictures in files the tool packs)"},
        {Glyph::Box, "t2", "frame type 2"},
        {Glyph::Box, "t3", "other frame types"},
        {Glyph::Triangle, "key", "key frame (IDR/IRAP) in this mark"}};
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    out += "<figcaption>Whole frame length (header, data and extension blocks). " + BinCaption(m) +
           " The solid part of a mark spans the smallest to the largest frame of its "
           "type.</figcaption>";
}

// The counts come from the totals, while the largest jump is sought in the lists of jumps. The
// result is plain text for the chart's heading.
std::string TimeFindings(const Model& m) {
    // Gives an empty string for an empty list, so that the phrase in brackets drops out. The
    // pointer kept refers into the model's list, which is passed by reference and outlives the
    // call.
    const auto longest = [](const std::vector<TimeJump>& jumps) {
        const TimeJump* best = nullptr;
        std::uint32_t size = 0;
        for (const TimeJump& j : jumps) {
            // Subtracts the smaller from the larger, as the times are unsigned: a step back from
            // 1000 to 940 counts as 60 instead of wrapping round to a huge value.
            const std::uint32_t s = j.to > j.from ? j.to - j.from : j.from - j.to;
            // The first jump is taken whatever its size; after that only a strictly larger one
            // replaces it, so among equals the earliest in the list is named.
            if (!best || s > size) best = &j, size = s;
        }
        return best ? " (the largest " + Duration(size) + " at " + Utc(best->from) + ")"
                    : std::string();
    };
    std::string text = Plural(m.gapsTotal, "gap", "gaps") + longest(m.gaps) + ", " +
                       Plural(m.stepsBackTotal, "step back", "steps back") + longest(m.stepsBack);
    if (m.outliersTotal > 0) {
        text +=
            ", " + Plural(m.outliersTotal, "frame", "frames") + " with an outlier time left out";
    }
    return text;
}

void TimeChart(std::string& out, const Model& m) {
    const double lo = m.minTime.value_or(0);
    // At least one second past the start, so that `span` is never 0, neither with a single time
    // nor with none, where the axis runs from 0 to 1.
    const double hi = std::max<double>(m.maxTime.value_or(0), lo + 1);
    const double span = hi - lo;
    const bool years = AcrossYears(m.minTime.value_or(0), m.maxTime.value_or(0));
    const Label yText = [span, years](double v) { return TimeLabel(v, span, years); };
    const std::vector<double> yTicks = TimeTicks(lo, hi, 6);
    // Leaves 2 percent of the span free above and below, so that marks at the earliest and latest
    // time stay off the edges: a span of 100 seconds gets 2 on each side.
    const Plot p = IndexPlot(m, lo - span * 0.02, hi + span * 0.02, 300, LeftFor(yTicks, yText));
    OpenChart(out, "frame-times", "Frame time against frame index: " + TimeFindings(m), p);
    Axes(out, p, "frame index", TimeAxisTitle(m.minTime.value_or(0), m.maxTime.value_or(0)),
         IndexTicks(m), Integer, yTicks, yText);
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        // A bin without any timed frame has no time range to draw; its place stays blank.
        if (b.timed == 0) continue;
        const double x = p.X(static_cast<double>(b.first));
        out += "<g class=\"bin\">";
        // The later time has the smaller y, so the box starts there. The 1.5 pixels added at
        // either end make a bin within one second 3 pixels high.
        Rect(out, "t1", x, p.Y(b.maxTime) - 1.5, unit * BinWidth(b),
             p.Y(b.minTime) - p.Y(b.maxTime) + 3);
        out += "<title>" +
               Escape(FramesOf(b) + "\n" + Utc(b.minTime) +
                      (b.minTime == b.maxTime ? "" : " to " + Utc(b.maxTime))) +
               "</title></g>";
    }
    // Shared by gaps and steps back. `cls` names both the marker's class and, with "-mark" added,
    // that of its group, so the style sheet must know both forms.
    const auto marks = [&](const std::vector<TimeJump>& jumps, Glyph glyph, const char* cls,
                           const char* what) {
        for (const TimeJump& j : jumps) {
            out += "<g class=\"" + std::string(cls) + "-mark\">";
            // Placed at the left edge of the frame after the jump, which is the border between it
            // and the frame before.
            Marker(out, glyph, cls, p, p.X(static_cast<double>(j.frame)));
            out += "<title>" +
                   Escape(std::string(what) + " before frame " + Count(j.frame) + ": " +
                          Utc(j.from) + " to " + Utc(j.to)) +
                   "</title></g>";
        }
    };
    marks(m.gaps, Glyph::Dashed, "gap", "gap");
    marks(m.stepsBack, Glyph::Solid, "back", "step back");
    for (const TimeOutlier& o : m.outliers) {
        out += "<g class=\"outlier-mark\">";
        // Half a unit further puts the cross in the middle of the outlier's own frame, unlike the
        // jumps, which sit between two frames. Its time appears only in the hover text, as the
        // axis does not cover it.
        Marker(out, Glyph::Cross, "outlier", p, p.X(static_cast<double>(o.frame) + 0.5));
        out += "<title>" +
               Escape("frame " + Count(o.frame) + ": time " + Utc(o.time) + ", header " +
                      Utc(o.headerTime) + "; left out") +
               "</title></g>";
    }
    IndexSegmentMarks(out, m, p);
    CloseChart(out);
    std::vector<LegendEntry> legend = {
        {Glyph::Box, "t1", "frame time"},
        {Glyph::Dashed, "gap",
         "gap: more than " + Plural(m.gapSeconds, "second", "seconds") + " without a frame"},
        {Glyph::Solid, "back", "step back: a frame earlier than the one before"}};
    if (m.outliersTotal > 0) {
        legend.push_back({Glyph::Cross, "outlier", "outlier time, left out of the axis"});
    }
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    out +=
        "<figcaption>Frame times are whole seconds: the time item of the frame's user data, "
        "else the frame header's time. " +
        BinCaption(m) + "</figcaption>";
}

void BitrateChart(std::string& out, const Model& m) {
    const auto& bins = m.bitrate.Bins();
    // Must come before anything is opened, since nothing would close the figure again. The code
    // below reads both the earliest and the latest time without a check, so the latest must be set
    // whenever the earliest is.
    if (bins.empty() || !m.minTime) {
        out += "<p class=\"muted\">No frame times to chart the bitrate against.</p>";
        return;
    }
    const double width = static_cast<double>(m.bitrate.Width());
    double top = 1, sum = 0;
    for (const auto& [start, s] : bins) {
        // Bits per second, averaged over the bin: 2,500,000 bytes in a bin of 4 seconds make
        // 5,000,000 bit/s. As that is below the 10 million at which the chart changes to Mbit/s,
        // it is shown as 5000 kbit/s.
        top = std::max(top, static_cast<double>(s.bytes) * 8 / width);
        sum += static_cast<double>(s.bytes) * 8;
    }
    const bool mega = top >= 10e6;
    const double scale = mega ? 1e6 : 1e3;
    const char* unitName = mega ? "Mbit/s" : "kbit/s";
    const std::vector<double> yTicks = Ticks(0, top / scale, 5);
    const Label yText = [](double v) {
        // %g drops trailing zeros, so ticks read "2.5" and "10" rather than carrying a fixed
        // number of decimals.
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    const double lo = static_cast<double>(bins.begin()->first);
    // A bin's key is its start, so one width more is needed for the last bar to fit: with bins of
    // 4 seconds, a last start of 96 ends the axis at 100.
    const double hi = static_cast<double>(bins.rbegin()->first) + width;
    const double span = hi - lo;
    const bool years = AcrossYears(*m.minTime, *m.maxTime);
    Plot p{lo, hi, 0, std::max(top / scale, yTicks.back()) * 1.05, 260, LeftFor(yTicks, yText)};
    char average[64];
    // Counts both end seconds: times from 10 to 19 are 10 seconds. The average runs over this
    // whole stretch, gaps included, so it can lie well below the height of the bars.
    const double seconds = std::max(1.0, static_cast<double>(*m.maxTime - *m.minTime + 1));
    std::snprintf(average, sizeof average, "%.1f %s on average, the highest %.1f %s",
                  sum / seconds / scale, unitName, top / scale, unitName);
    OpenChart(out, "bitrate",
              "Bitrate against time: " + std::string(average) + "; " +
                  Plural(m.gapsTotal, "gap", "gaps") + " without frames",
              p);
    Axes(
        out, p, TimeAxisTitle(*m.minTime, *m.maxTime), std::string("bitrate (") + unitName + ")",
        TimeTicks(lo, hi, 6), [span, years](double v) { return TimeLabel(v, span, years); }, yTicks,
        yText);
    for (const auto& [start, s] : bins) {
        // The same formula as for `top`, then scaled to the axis unit. The divisor is the full bin
        // width also where the recording fills a bin only in part.
        const double rate = static_cast<double>(s.bytes) * 8 / width / scale;
        const double x = p.X(static_cast<double>(start));
        out += "<g class=\"rate-bin\">";
        // The width is the distance between the bin's two edges on the axis, so neighbouring bars
        // meet without a gap.
        Rect(out, "rate", x, p.Y(rate), p.X(static_cast<double>(start) + width) - x,
             p.Bottom() - p.Y(rate));
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.1f %s", rate, unitName);
        out += "<title>" +
               Escape(Utc(static_cast<std::uint32_t>(start)) + ", " +
                      Plural(static_cast<std::uint64_t>(width), "second", "seconds") + ": " +
                      figure + ", " + Plural(s.frames, "frame", "frames")) +
               "</title></g>";
    }
    for (const TimeJump& j : m.gaps) {
        out += "<g class=\"gap-mark\">";
        // The middle of the gap: from 100 to 160 it lies at 130. Converting the first time before
        // adding keeps the sum from overflowing 32 bits.
        Marker(out, Glyph::Dashed, "gap", p, p.X((static_cast<double>(j.from) + j.to) / 2));
        out += "<title>" + Escape("no frames from " + Utc(j.from) + " to " + Utc(j.to)) +
               "</title></g>";
    }
    SegmentMarks(out, m, p, [](const Segment& s) { return static_cast<double>(s.firstTime); });
    CloseChart(out);
    std::vector<LegendEntry> legend = {
        {Glyph::Box, "rate",
         "bits of frame data per " +
             (width == 1 ? std::string("second")
                         : Plural(static_cast<std::uint64_t>(width), "second", "seconds"))},
        {Glyph::Dashed, "gap", "gap: no frames (left blank)"}};
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    out +=
        "<figcaption>Whole frame lengths summed by frame time; outlier times are left out. "
        "Frames after a step back add to the time they carry.</figcaption>";
}

void GopChart(std::string& out, const Model& m) {
    if (m.gopLengths.empty()) {
        // Frames whose key-frame state is unknown change the wording, so that the text does not
        // claim more than was seen.
        out += "<p class=\"muted\" id=\"gop-none\">No key frames were found" +
               std::string(m.keyFramesUnknown > 0 ? " among the readable frames." : ".") + "</p>";
        return;
    }
    // One bar per length, or per range of lengths when there are many.
    const std::size_t lo = m.gopLengths.begin()->first;
    const std::size_t hi = m.gopLengths.rbegin()->first;
    constexpr std::size_t kBars = 60;
    // Rounds up, so that the lengths fit in at most kBars bars: lengths from 1 to 300 give (299 +
    // 60) / 60 = 5 per bar and 60 bars, while 25 to 50 give a width of 1 and a bar for each
    // length.
    const std::size_t width = std::max<std::size_t>(1, (hi - lo + kBars) / kBars);
    std::map<std::size_t, std::size_t> bars;
    std::size_t most = 1, gops = 0;
    std::uint64_t sum = 0;
    for (const auto& [length, n] : m.gopLengths) {
        // Adds to the bar and compares its running total in one step. Bars only grow, so the
        // largest total seen is the tallest bar at the end. A bar not yet in the map starts at 0.
        most = std::max(most, bars[(length - lo) / width] += n);
        gops += n;
        sum += std::uint64_t{length} * n;
    }
    const std::string findings =
        Plural(gops, "GOP", "GOPs") + ", " + Count(lo) + " to " + Count(hi) + " frames, " +
        F(static_cast<double>(sum) / static_cast<double>(gops)) + " on average.";
    // Counts the empty slots too, so that lengths that never occur leave a visible space between
    // the bars.
    const std::size_t slots = (hi - lo) / width + 1;
    const std::vector<double> yTicks = WholeTicks(0, static_cast<double>(most), 4);
    const Plot p{0,   static_cast<double>(slots),
                 0,   std::max(static_cast<double>(most), yTicks.back()) * 1.08,
                 240, LeftFor(yTicks, Integer)};
    OpenChart(out, "gop-lengths", "GOP lengths: " + findings, p);
    std::vector<double> xTicks;
    // Labels roughly eight slots, and every slot when there are fewer than 16: with 60 slots the
    // step is 7. The half puts a tick under the middle of its bar.
    for (std::size_t s = 0; s < slots; s += std::max<std::size_t>(1, slots / 8)) {
        xTicks.push_back(static_cast<double>(s) + 0.5);
    }
    Axes(
        out, p, "GOP length (frames from a key frame to the next)", "GOPs", xTicks,
        [lo, width](double v) {
            // Turns a tick back into the lengths it stands for. Dropping the fraction undoes the
            // half: with lengths from 1 and a width of 5, a tick at 7.5 is slot 7, labelled
            // "36–40".
            const std::size_t first = lo + static_cast<std::size_t>(v) * width;
            return width == 1 ? Count(first) : Count(first) + "–" + Count(first + width - 1);
        },
        yTicks, Integer);
    const double unit = p.X(1) - p.X(0);
    // Leaves a fifth of the slot as space, and stops at 48 pixels so that a few lengths do not
    // become broad slabs.
    const double barWidth = std::min(unit * 0.8, 48.0);
    for (const auto& [slot, n] : bars) {
        const double x = p.X(static_cast<double>(slot) + 0.5) - barWidth / 2;
        // The reverse of the division that filled the bars. The last range may run past the
        // longest length: lengths from 1 to 298 end in a bar named 296 to 300.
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
    Legend(out, {{Glyph::Box, "bar", "GOPs of this length"}});
    out += "<figcaption id=\"gop-summary\">" + findings +
           " The last GOP runs to the end of the recording.</figcaption>";
}

void UserDataChart(std::string& out, const Model& m) {
    constexpr double kLane = 26;
    std::string findings;
    // Kinds without items are left out of the heading, though they keep their lane and their
    // legend entry.
    for (int k = 0; k < kItemKinds; ++k) {
        if (m.itemsTotal[k] == 0) continue;
        findings += (findings.empty() ? "" : ", ") +
                    std::string(KindName(static_cast<ItemKind>(k))) + " " + Count(m.itemsTotal[k]);
    }
    // The y-axis has one unit per kind, and the height grows by kLane for each, so a new kind
    // makes the chart taller instead of squeezing the lanes.
    const Plot p = IndexPlot(m, 0, kItemKinds, kTop + kBottom + kLane * kItemKinds, 84);
    OpenChart(out, "user-data",
              "User-data items by frame: " + (findings.empty() ? "none" : findings), p);
    std::vector<double> lanes;
    // Lane middles, with kind 0 at the top because y values grow upwards: with five kinds, kind 0
    // lies at 4.5 and kind 4 at 0.5.
    for (int k = 0; k < kItemKinds; ++k) lanes.push_back(kItemKinds - k - 0.5);
    Axes(out, p, "frame index", "", IndexTicks(m), Integer, lanes, [](double v) {
        // The reverse of the lane position: with five kinds, 4.5 is cut to 4 and gives kind 0. A
        // change to the one formula needs the same change in the other, and in the y of the marks
        // below.
        const int k = kItemKinds - 1 - static_cast<int>(v);
        return std::string(KindName(static_cast<ItemKind>(k)));
    });
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        bool any = false;
        for (int k = 0; k < kItemKinds; ++k) any = any || b.items[k] > 0;
        // A bin without items gets no group, as there would be nothing to hover over.
        if (!any) continue;
        const double x = p.X(static_cast<double>(b.first));
        std::string title = FramesOf(b);
        out += "<g class=\"bin\">";
        for (int k = 0; k < kItemKinds; ++k) {
            if (b.items[k] == 0) continue;
            const double y = p.Y(kItemKinds - k - 0.5);
            // A box 16 pixels high around the lane's middle, and at least 2 wide, so that a single
            // frame with items can be found in a long recording.
            Rect(out, kLaneCss[k], x, y - 8, std::max(unit * BinWidth(b), 2.0), 16);
            title +=
                "\n" + std::string(KindName(static_cast<ItemKind>(k))) + ": " + Count(b.items[k]);
        }
        out += "<title>" + Escape(title) + "</title></g>";
    }
    IndexSegmentMarks(out, m, p);
    CloseChart(out);
    std::vector<LegendEntry> legend;
    for (int k = 0; k < kItemKinds; ++k) {
        const auto kind = static_cast<ItemKind>(k);
        legend.push_back(
            {Glyph::Box, kLaneCss[k],
             std::string(KindName(kind)) + " (" + KindTag(kind) + "): " + Count(m.itemsTotal[k])});
    }
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    out += "<figcaption>" + BinCaption(m) +
           " Outputs (lpr) count each output. Encrypted frames show no user data unless the key "
           "was given.</figcaption>";
}

void EncryptionChart(std::string& out, const Model& m) {
    const Plot p = IndexPlot(m, 0, 1, kTop + kBottom + 40);
    std::size_t unreadable = 0;
    // The heading comes before the marks and needs this total, so the bins are walked once ahead
    // of the drawing loop.
    for (const Bin& b : m.series.Bins()) unreadable += b.unreadable;
    OpenChart(out, "encryption",
              "Encryption: " + Count(m.encrypted) + " of " + Plural(m.frames, "frame", "frames") +
                  " encrypted, " + Count(unreadable) + " unreadable",
              p);
    Axes(out, p, "frame index", "", IndexTicks(m), Integer, {}, Integer);
    const double unit = p.X(1) - p.X(0);
    for (const Bin& b : m.series.Bins()) {
        const double x = p.X(static_cast<double>(b.first));
        const double w = unit * BinWidth(b);
        // The bin must hold at least one frame, and unreadable frames must be among the encrypted
        // ones, since the unsigned subtractions here would wrap otherwise. Ten frames with four
        // encrypted, one of them unreadable, give shares of 0.6, 0.3 and the remaining 0.1.
        const double clearShare =
            static_cast<double>(b.count - b.encrypted) / static_cast<double>(b.count);
        const double readShare =
            static_cast<double>(b.encrypted - b.unreadable) / static_cast<double>(b.count);
        const double top = kTop, height = p.Bottom() - kTop - 4;
        out += "<g class=\"bin\">";
        double y = top;
        // Stacks the parts from the top down: `y` is shared between the calls and moves on by the
        // height drawn, so the order of the calls is the order on the chart.
        const auto part = [&](const char* cls, double share) {
            if (share <= 0) return;
            Rect(out, cls, x, y, w, height * share);
            y += height * share;
        };
        part("clear", clearShare);
        part("enc", readShare);
        part("unread crossed", 1 - clearShare - readShare);
        out += "<title>" +
               Escape(FramesOf(b) + "\nencrypted: " + Count(b.encrypted) + " of " + Count(b.count) +
                      (b.unreadable > 0 ? ", " + Count(b.unreadable) + " unreadable" : "")) +
               "</title></g>";
    }
    IndexSegmentMarks(out, m, p);
    CloseChart(out);
    std::vector<LegendEntry> legend = {
        {Glyph::Box, "clear", "not encrypted"},
        {Glyph::Box, "enc", "encrypted, decrypted with the key"},
        {Glyph::Crossed, "unread",
         m.keyGiven ? "encrypted, failed to decrypt (wrong key or damaged)"
                    : "encrypted (no key given)"}};
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    out += "<figcaption>" + BinCaption(m) +
           " A mark's colours share its height as its frames do.</figcaption>";
}

void DamageStrip(std::string& out, const Model& m) {
    const auto& bins = m.damage.Bins();
    std::uint64_t end = m.fileSize.value_or(0);
    // Damage can set the end of the axis: without a known file size, the strip reaches as far as
    // the farthest damaged byte.
    for (const auto& [start, d] : bins) end = std::max(end, d.end);
    const double size = static_cast<double>(std::max<std::uint64_t>(end, 1));
    const Plot p{0, size, 0, 1, kTop + kBottom + 30};
    // Taken from the bin's contents and not from its key, which is rounded down to a multiple of
    // the width: at a width of 4096, offset 5000 falls in the bin with key 4096.
    const std::uint64_t first = bins.empty() ? 0 : bins.begin()->second.begin;
    std::uint64_t last = 0;
    // Looks through all bins, as the last one by start need not be the one that reaches farthest.
    for (const auto& [start, d] : bins) last = std::max(last, d.end);
    OpenChart(out, "damage",
              "Damage in the file: " + Plural(m.skippedTotal, "range", "ranges") + ", " +
                  Plural(m.skippedBytes, "byte", "bytes") + " skipped, from offset " +
                  Count(first) + " to " + Count(last),
              p);
    const ByteUnit bytes = UnitFor(size);
    Axes(
        out, p, std::string("file offset (") + bytes.name + ")", "", ByteTicks(size, bytes, 8),
        [bytes](double v) { return ByteLabel(v, bytes); }, {}, Integer);
    // The bar for the whole file goes first, so that the damage lies on top of it.
    Rect(out, "whole", p.left, kTop, p.Right() - p.left, p.Bottom() - kTop - 4);
    for (const auto& [start, d] : bins) {
        const double x = p.X(static_cast<double>(d.begin));
        const double w = p.X(static_cast<double>(d.end)) - x;
        out += "<g class=\"range-bin\">";
        // At least 2 pixels wide, as a few damaged bytes in a large file would otherwise be too
        // narrow to see.
        Rect(out, "bad hatch", x, kTop, std::max(w, 2.0), p.Bottom() - kTop - 4);
        out +=
            "<title>" +
            Escape(Plural(d.ranges, "range", "ranges") + ", " + Plural(d.bytes, "byte", "bytes") +
                   ", offsets " + Count(d.begin) + " to " + Count(d.end)) +
            "</title></g>";
    }
    SegmentMarks(out, m, p, [](const Segment& s) { return static_cast<double>(s.firstOffset); });
    CloseChart(out);
    std::string listed = "every range is listed below";
    // The list of skipped ranges can be shorter than the total. The legend then says so, to keep a
    // reader from taking the table for complete.
    if (m.skippedTotal > m.skipped.size()) {
        listed = "the table lists the first " + Count(m.skipped.size()) + " of " +
                 Count(m.skippedTotal) + "; the strip shows them all";
    }
    std::vector<LegendEntry> legend = {
        {Glyph::Box, "whole", "bytes read as frames"},
        {Glyph::Hatched, "bad", "damaged bytes, skipped (" + listed + ")"}};
    AddSegmentLegend(m, legend);
    Legend(out, legend);
    // The bins start at a width of 1 and double only when there are too many, so a larger width
    // means that nearby ranges may have been merged.
    out += "<figcaption>" +
           (m.damage.Width() > 1 ? "Ranges within " + Plural(m.damage.Width(), "byte", "bytes") +
                                       " of file offsets share a mark; hover a mark for its "
                                       "figures."
                                 : std::string("Each mark is one range.")) +
           "</figcaption>";
}

}  // namespace fstool::report
