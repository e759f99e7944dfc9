// The report as one self-contained HTML page: a summary whose cards link to
// their sections, then charts drawn as inline SVG (axes, legends; details of
// each mark in its <title>, shown on hover without any script), then the
// lists, whose frames link to their place in the frame-size chart. Nothing
// is loaded from anywhere: a Content-Security-Policy forbids it, and the
// page has no script, so it reads the same with scripts off. On a narrow
// screen the charts fit the width; printed, every table runs in full.
#pragma once

#include <string>

#include "report/report_model.h"
#include "report/report_text.h"

namespace fstool::report {

std::string RenderHtml(const Model& m);

}  // namespace fstool::report
