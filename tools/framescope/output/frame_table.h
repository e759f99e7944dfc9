// `info`'s frame table, one row per frame: text columns under a heading, or
// CSV records under a header row of the field names.
#pragma once

#include <string>
#include <vector>

#include "output/csv_writer.h"
#include "output/frame_fields.h"
#include "output/frame_summary.h"

namespace fstool {

class FrameTable {
  public:
    // The default text table.
    FrameTable();
    // The fields given, in their order: text columns headed by the fields'
    // names, or CSV.
    FrameTable(const std::vector<const FrameField*>& fields, bool csv);

    // The heading line, or the CSV header row, with its line end.
    std::string Heading();
    // The frame's row with its line end; valid until the next call.
    const std::string& Row(const FrameSummary& frame);

  private:
    void AppendCell(std::size_t column, std::string_view text);

    std::vector<FrameColumn> columns_;
    bool csv_ = false;
    std::string row_;
    std::string cell_;
    CsvRecord record_;
};

}  // namespace fstool
