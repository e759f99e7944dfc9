// The report's charts, each an inline SVG with its legend and caption.
// Charts over the frame index share one x range and mark where each video
// segment begins; every chart's aria-label tells what the chart finds.
#pragma once

#include <string>

#include "report/report_model.h"

namespace fstool::report {

void FrameSizeChart(std::string& out, const Model& m);
void TimeChart(std::string& out, const Model& m);
void BitrateChart(std::string& out, const Model& m);
void GopChart(std::string& out, const Model& m);
void UserDataChart(std::string& out, const Model& m);
void EncryptionChart(std::string& out, const Model& m);
void DamageStrip(std::string& out, const Model& m);

// Findings in words, shared by the charts' labels and the summary.
std::string TimeFindings(const Model& m);

}  // namespace fstool::report
