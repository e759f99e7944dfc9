/*
 * Drains the recorded reports, checks their form and compares them with an expected message.
 */
#include "reports_check.h"

#include "fuzz_check.h"

namespace fuzzsupport {

std::vector<fstest::Report> TakeCheckedReports() {
    fstest::RecordedReports recorded = fstest::TakeReports();
    FUZZ_CHECK(recorded.wellFormed);
    for (const fstest::Report& report : recorded.reports) {
        FUZZ_CHECK(!report.file.empty());
        FUZZ_CHECK(report.line > 0);
    }
    // Moved explicitly, because returning a member would otherwise copy the vector.
    return std::move(recorded.reports);
}

bool IsSingleReport(const std::vector<fstest::Report>& reports, std::string_view message) {
    return reports.size() == 1 && reports.front().message == message;
}

}  // namespace fuzzsupport
