// The report as one self-contained HTML page: a summary, then charts drawn
// as inline SVG (axes, labels, legends; details of each point in its
// <title>, shown on hover without any script), then the lists. Nothing is
// loaded from anywhere: a Content-Security-Policy forbids it, and the page
// has no script, so it reads the same with scripts off.
#pragma once

#include <string>

#include "report/report_model.h"

namespace fstool::report {

std::string RenderHtml(const Model& model);

// Text for an HTML element or a quoted attribute.
std::string Escape(std::string_view text);

}  // namespace fstool::report
