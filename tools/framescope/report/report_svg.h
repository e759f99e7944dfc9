// The pieces every chart of the report is drawn with: a plot area in the
// SVG's own units, round ticks, axes whose labels keep clear of the axis
// title, marks told apart by colour and by shape or pattern, and legends
// that show each mark as the chart draws it.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace fstool::report {

constexpr double kWidth = 960;
constexpr double kRight = 28;
constexpr double kTop = 18;
constexpr double kBottom = 50;

struct Plot {
    double x0, x1, y0, y1;
    double height;
    double left = 84;  // room for the y labels and the axis title

    double X(double v) const { return left + (v - x0) / (x1 - x0) * (kWidth - left - kRight); }
    double Y(double v) const {
        return height - kBottom - (v - y0) / (y1 - y0) * (height - kTop - kBottom);
    }
    double Bottom() const { return height - kBottom; }
    double Right() const { return kWidth - kRight; }
};

using Label = std::function<std::string(double)>;

// About `wanted` round values from lo to hi (1, 2 or 5 times a power of 10).
std::vector<double> Ticks(double lo, double hi, int wanted);
// Whole numbers only, for axes of counts.
std::vector<double> WholeTicks(double lo, double hi, int wanted);
// Round seconds for a time axis: 1 s to a year.
std::vector<double> TimeTicks(double lo, double hi, int wanted);
std::string Integer(double v);

// A unit for an axis of bytes (or bits) that keeps its labels short.
struct ByteUnit {
    double size;
    const char* name;
};
ByteUnit UnitFor(double top);
std::vector<double> ByteTicks(double top, const ByteUnit& unit, int wanted);
std::string ByteLabel(double v, const ByteUnit& unit);

// The left margin that the longest of these y labels needs beside the
// rotated axis title, at the larger type of narrow screens.
double LeftFor(const std::vector<double>& yTicks, const Label& yText);

// `description` is the chart's aria-label: what it finds, not only its name.
void OpenChart(std::string& out, const char* id, const std::string& description, const Plot& p);
void CloseChart(std::string& out);
void Axes(std::string& out, const Plot& p, const std::string& xLabel, const std::string& yLabel,
          const std::vector<double>& xTicks, const Label& xText, const std::vector<double>& yTicks,
          const Label& yText);

// How a mark looks; the class names its colour (see the page's style).
enum class Glyph {
    Box,       // a filled area
    Hatched,   // an area hatched in its colour (damage)
    Crossed,   // an area cross-hatched (failed decryption)
    Triangle,  // pointing down, above the plot (key frames)
    Dashed,    // a dashed vertical line (gaps)
    Solid,     // a solid vertical line with a triangle pointing up (steps back)
    Cross,     // an x (time outliers)
    Diamond,   // on the x-axis (where a segment begins)
};

void Rect(std::string& out, const char* cls, double x, double y, double w, double h);
// A vertical mark at x from the top of the plot to its bottom.
void Marker(std::string& out, Glyph glyph, const char* cls, const Plot& p, double x);

struct LegendEntry {
    Glyph glyph;
    const char* cls;
    std::string text;
};
void Legend(std::string& out, std::initializer_list<LegendEntry> entries);
void Legend(std::string& out, const std::vector<LegendEntry>& entries);

// The patterns that hatched marks are filled with; once per page.
std::string PatternDefinitions();

}  // namespace fstool::report
