// The failure reports that the last call wrote through the recording
// logging stand-in, taken (and forgotten) after every call. A report that
// is not whole (four calls in order, the record lock held, the location
// format with a file and a line) is a finding.
#pragma once

#include <string_view>
#include <vector>

#include "reports.h"

namespace fuzzsupport {

std::vector<fstest::Report> TakeCheckedReports();

// Exactly one report, with this message.
bool IsSingleReport(const std::vector<fstest::Report>& reports, std::string_view message);

}  // namespace fuzzsupport
