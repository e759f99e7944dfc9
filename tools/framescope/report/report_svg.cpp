/*
 * Builds a chart's markup by appending to the caller's string, so elements paint in the order of
 * the calls. The tick functions pick axis values in data units, LeftFor turns the length of their
 * labels into a margin, and Plot maps values to SVG units with that margin, so it must be set
 * before anything is drawn. OpenChart leaves tags open that CloseChart ends; axes, rectangles and
 * markers go between the two. Markers and legend swatches share one drawing routine.
 */
#include "report/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/report_text.h"

namespace fstool::report {

namespace {

// The type of axis labels on narrow screens, in the SVG's units (the
// page's style sets it); wide enough for its digits.
constexpr double kNarrowType = 26;
// Estimated width of a character as a share of the type size: 26 * 0.6 gives 15.6 units each.
constexpr double kCharWidth = 0.6;

}  // namespace

std::vector<double> Ticks(double lo, double hi, int wanted) {
    std::vector<double> ticks;
    // An empty or reversed range gives one tick; this also keeps zero and negative values out of
    // log10.
    if (!(hi > lo)) return {lo};
    const double raw = (hi - lo) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Takes the first step no smaller than raw. For 0 to 100 with 5 wanted, raw is 20 and power
    // 10, so the step is 20 and the ticks are 0, 20 ... 100. The factor 10 serves a raw above 5 *
    // power.
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw) break;
    }
    // Adding up steps gathers rounding error; the small tolerance keeps a last tick that should
    // fall on hi.
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back(v);
    return ticks;
}

std::vector<double> WholeTicks(double lo, double hi, int wanted) {
    std::vector<double> ticks = Ticks(lo, hi, wanted);
    // Small ranges get fractional steps: 0 to 2 with 5 wanted gives 0, 0.5, 1, 1.5, 2, of which 0,
    // 1, 2 stay. The result can be empty when no whole number lies in the range.
    ticks.erase(
        std::remove_if(ticks.begin(), ticks.end(), [](double v) { return v != std::floor(v); }),
        ticks.end());
    return ticks;
}

std::vector<double> TimeTicks(double lo, double hi, int wanted) {
    const double steps[] = {1,     2,      5,      10,      15,      30,       60,       120,
                            300,   600,    900,    1800,    3600,    7200,     21600,    43200,
                            86400, 172800, 604800, 2592000, 7776000, 31536000, 315360000};
    double step = steps[0];
    // The first step that cuts the range into at most `wanted` parts wins: an hour with 8 wanted
    // passes over 300 (12 parts) and takes 600 (6 parts, 7 ticks).
    for (const double s : steps) {
        step = s;
        if ((hi - lo) / s <= wanted) break;
    }
    // Even the longest step is too short for this range, so decimal steps take over.
    if ((hi - lo) / step > wanted) return Ticks(lo, hi, wanted);
    std::vector<double> ticks;
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) ticks.push_back(v);
    return ticks;
}

// v must not be negative, since the cast to unsigned would turn it into a huge count.
std::string Integer(double v) { return Count(static_cast<std::uint64_t>(std::llround(v))); }

// Changes unit only at ten of the next one, so a top of 5 MiB is still labelled in KiB, as 5120,
// and the ticks seldom need fractions.
ByteUnit UnitFor(double top) {
    if (top < 10 * 1024.0) return {1, "bytes"};
    if (top < 10 * 1048576.0) return {1024, "KiB"};
    if (top < 10 * 1073741824.0) return {1048576, "MiB"};
    return {1073741824, "GiB"};
}

// Ticks are made round in the unit, then scaled back to bytes: a top of 50000 in KiB is about
// 48.8, which with 5 wanted gives 0, 10 ... 40 KiB, the last at 40960.
std::vector<double> ByteTicks(double top, const ByteUnit& unit, int wanted) {
    std::vector<double> ticks = Ticks(0, top / unit.size, wanted);
    for (double& v : ticks) v *= unit.size;
    return ticks;
}

std::string ByteLabel(double v, const ByteUnit& unit) {
    const double scaled = v / unit.size;
    // UnitFor's sizes are powers of two, so dividing brings whole ticks back exactly and this test
    // can compare without a tolerance.
    if (scaled == std::floor(scaled)) return Count(static_cast<std::uint64_t>(scaled));
    char text[32];
    std::snprintf(text, sizeof text, "%g", scaled);
    return text;
}

double LeftFor(const std::vector<double>& yTicks, const Label& yText) {
    std::size_t longest = 0;
    for (const double v : yTicks) longest = std::max(longest, yText(v).size());
    // The rotated title's line, a gap, the labels, the tick gap.
    return std::max(60.0, 30 + kNarrowType * kCharWidth * static_cast<double>(longest) + 10);
}

// The id is written as given, without Escape, so it has to be a plain attribute value and unique
// on the page.
void OpenChart(std::string& out, const char* id, const std::string& description, const Plot& p) {
    out += "<div class=\"chart\"><svg id=\"" + std::string(id) + "\" viewBox=\"0 0 " + F(kWidth) +
           " " + F(p.height) + "\" role=\"img\" aria-label=\"" + Escape(description) +
           "\" xmlns=\"http://www.w3.org/2000/svg\">";
}

void CloseChart(std::string& out) { out += "</svg></div>"; }

// Plot divides by its ranges, so x1 must differ from x0 and y1 from y0, even where the ticks are a
// single value.
void Axes(std::string& out, const Plot& p, const std::string& xLabel, const std::string& yLabel,
          const std::vector<double>& xTicks, const Label& xText, const std::vector<double>& yTicks,
          const Label& yText) {
    out += "<g class=\"axes\">";
    for (const double v : yTicks) {
        const std::string y = F(p.Y(v));
        out += "<line class=\"grid\" x1=\"" + F(p.left) + "\" x2=\"" + F(p.Right()) + "\" y1=\"" +
               y + "\" y2=\"" + y + "\"/><text x=\"" + F(p.left - 6) + "\" y=\"" + y +
               "\" dy=\"4\" text-anchor=\"end\">" + Escape(yText(v)) + "</text>";
    }
    // Every other label gives way on narrow screens, where the type is larger.
    for (std::size_t i = 0; i < xTicks.size(); ++i) {
        const std::string x = F(p.X(xTicks[i]));
        out += "<line class=\"axis\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + F(p.Bottom()) +
               "\" y2=\"" + F(p.Bottom() + 5) + "\"/><text" + (i % 2 ? " class=\"alt\"" : "") +
               " x=\"" + x + "\" y=\"" + F(p.Bottom() + 20) + "\" text-anchor=\"middle\">" +
               Escape(xText(xTicks[i])) + "</text>";
    }
    out += "<line class=\"axis\" x1=\"" + F(p.left) + "\" x2=\"" + F(p.Right()) + "\" y1=\"" +
           F(p.Bottom()) + "\" y2=\"" + F(p.Bottom()) + "\"/>";
    out += "<text class=\"label\" x=\"" + F((p.left + p.Right()) / 2) + "\" y=\"" +
           F(p.height - 4) + "\" text-anchor=\"middle\">" + Escape(xLabel) + "</text>";
    if (!yLabel.empty()) {
        // After the turn by -90 degrees, x runs up the page and y across it: the negated middle of
        // the plot centres the title on its height, and y=20 puts it 20 units from the left edge.
        out += "<text class=\"label\" transform=\"rotate(-90)\" x=\"" +
               F(-(kTop + p.Bottom()) / 2) + "\" y=\"20\" text-anchor=\"middle\">" +
               Escape(yLabel) + "</text>";
    }
    out += "</g>";
}

// Sides are at least 1 unit, so that narrow bins stay visible. A zero height is drawn too; a
// caller that wants nothing there must not call.
void Rect(std::string& out, const char* cls, double x, double y, double w, double h) {
    out += "<rect class=\"" + std::string(cls) + "\" x=\"" + F(x) + "\" y=\"" + F(y) +
           "\" width=\"" + F(std::max(w, 1.0)) + "\" height=\"" + F(std::max(h, 1.0)) + "\"/>";
}

namespace {

// Draws a glyph centred on x. Which of top, bottom and size count depends on the shape: Triangle
// and Cross hang from top, Diamond is centred on bottom, and the line of Dashed ignores size.
void GlyphAt(std::string& out, Glyph glyph, const char* cls, double x, double top, double bottom,
             double size) {
    const std::string c = cls;
    const double h = size * 0.8;
    switch (glyph) {
        case Glyph::Box:
            out += "<rect class=\"" + c + "\" x=\"" + F(x - size / 2) + "\" y=\"" + F(top) +
                   "\" width=\"" + F(size) + "\" height=\"" + F(bottom - top) + "\"/>";
            break;
        case Glyph::Hatched:
        case Glyph::Crossed:
            out += "<rect class=\"" + c + " " + (glyph == Glyph::Hatched ? "hatch" : "crossed") +
                   "\" x=\"" + F(x - size / 2) + "\" y=\"" + F(top) + "\" width=\"" + F(size) +
                   "\" height=\"" + F(bottom - top) + "\"/>";
            break;
        case Glyph::Triangle:
            out += "<path class=\"" + c + "\" d=\"M" + F(x) + " " + F(top + h) + "l" +
                   F(-size / 2) + " " + F(-h) + "h" + F(size) + "z\"/>";
            break;
        case Glyph::Dashed:
            out += "<line class=\"" + c + " dashed\" x1=\"" + F(x) + "\" x2=\"" + F(x) +
                   "\" y1=\"" + F(top) + "\" y2=\"" + F(bottom) + "\"/>";
            break;
        case Glyph::Solid:
            out += "<line class=\"" + c + " solid\" x1=\"" + F(x) + "\" x2=\"" + F(x) + "\" y1=\"" +
                   F(top + h) + "\" y2=\"" + F(bottom) + "\"/><path class=\"" + c + "\" d=\"M" +
                   F(x) + " " + F(top) + "l" + F(-size / 2) + " " + F(h) + "h" + F(size) + "z\"/>";
            break;
        case Glyph::Cross: {
            // The second stroke starts by moving up from the end of the first, so both fit one
            // path.
            const double r = size / 2, y = top + r;
            out += "<path class=\"" + c + " cross\" d=\"M" + F(x - r) + " " + F(y - r) + "l" +
                   F(size) + " " + F(size) + "m0 " + F(-size) + "l" + F(-size) + " " + F(size) +
                   "\"/>";
            break;
        }
        case Glyph::Diamond: {
            const double r = size / 2;
            out += "<path class=\"" + c + "\" d=\"M" + F(x) + " " + F(bottom - r) + "l" + F(r) +
                   " " + F(r) + "l" + F(-r) + " " + F(r) + "l" + F(-r) + " " + F(-r) + "z\"/>";
            break;
        }
    }
}

}  // namespace

void Marker(std::string& out, Glyph glyph, const char* cls, const Plot& p, double x) {
    // Starting 14 units above the plot, at 4, a key-frame triangle 12.8 high has its tip at 16.8,
    // just clear of the plot's top at 18.
    GlyphAt(out, glyph, cls, x, kTop - 14, p.Bottom(), 16);
}

void Legend(std::string& out, const std::vector<LegendEntry>& entries) {
    out += "<ul class=\"legend\">";
    for (const LegendEntry& e : entries) {
        out += "<li><svg class=\"swatch\" viewBox=\"0 0 20 20\" aria-hidden=\"true\">";
        // Line marks get a smaller size, so that in the 20-unit swatch the triangle of Solid ends
        // at 10 and leaves a stem down to 17.
        const bool line = e.glyph == Glyph::Dashed || e.glyph == Glyph::Solid;
        // A diamond sits on its axis: centred here.
        GlyphAt(out, e.glyph, e.cls, 10, line || e.glyph == Glyph::Cross ? 2 : 3,
                e.glyph == Glyph::Diamond ? 10 : 17, line ? 10 : 14);
        out += "</svg>" + Escape(e.text) + "</li>";
    }
    out += "</ul>";
}

void Legend(std::string& out, std::initializer_list<LegendEntry> entries) {
    // The explicit vector selects the other overload; passing the list on would call this function
    // again.
    Legend(out, std::vector<LegendEntry>(entries));
}

std::string PatternDefinitions() {
    // Tiles are measured in user space, so stripes keep their width whatever the size of the mark.
    // The ids are fixed, hence one copy per page.
    return "<svg class=\"defs\" aria-hidden=\"true\" xmlns=\"http://www.w3.org/2000/svg\"><defs>"
           "<pattern id=\"p-hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><rect class=\"bad\" width=\"3\" height=\"6\"/>"
           "</pattern><pattern id=\"p-crossed\" width=\"6\" height=\"6\" "
           "patternUnits=\"userSpaceOnUse\"><path class=\"unread cross\" d=\"M0 0l6 6m0 -6l-6 "
           "6\"/></pattern></defs></svg>";
}

}  // namespace fstool::report
