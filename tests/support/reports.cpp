/*
 * Groups the recorded calls in fours, checks each group and turns it into a Report, then clears
 * the recording; SourceLine looks up the line that such a report names. A fault does not stop the
 * reading: the reports are still collected, and the first problem found is the one kept.
 */
#include "reports.h"

#include <cstring>
#include <fstream>

namespace fstest {

RecordedReports TakeReports() {
    RecordedReports result;
    const int count = corelog_recording_count();
    auto fail = [&](int index, const std::string& what) {
        if (result.wellFormed) {
            result.wellFormed = false;
            result.problem = "call " + std::to_string(index) + ": " + what;
        }
    };
    if (count % 4 != 0) fail(count, "the calls do not make whole reports of four");
    // Leaves out an incomplete last group: with 6 calls only 0 to 3 are read, and the check above
    // has already noted the rest.
    for (int i = 0; i + 3 < count; i += 4) {
        RecordedCall calls[4];
        for (int k = 0; k < 4; ++k) corelog_recording_get(i + k, &calls[k]);
        const int expected[4] = {RECORDED_LOCK, RECORDED_DATE, RECORDED_MSG, RECORDED_UNLOCK};
        for (int k = 0; k < 4; ++k) {
            if (calls[k].kind != expected[k]) fail(i + k, "calls out of order");
            if (!calls[k].lockHeld) fail(i + k, "call made without holding the record lock");
        }
        if (std::strcmp(calls[2].format, "file: %s line: %d ") != 0) {
            fail(i + 2, std::string("location format is \"") + calls[2].format + "\"");
        }
        result.reports.push_back(Report{calls[2].file, calls[2].line, calls[3].text});
    }
    if (corelog_recording_broken_records() != 0) fail(count, "a record was interleaved");
    corelog_recording_reset();
    return result;
}

std::string SourceLine(const Report& report) {
    std::ifstream source(std::string(FS_SOURCE_DIR) + "/" + report.file);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (number == report.line) return line;
    }
    return "";
}

}  // namespace fstest
