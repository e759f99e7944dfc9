// The facts that `info` tells of each frame, as one table. A field is a
// name (the frame's member in JSON, and the name --fields takes), its column
// in the text table, and how it is rendered: as the cell of the text table
// and of the CSV, and as a JSON value. A new fact of a frame is one row of
// the table (and, to show it by default, one entry in the default columns).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/frame_summary.h"

namespace fstool {

// Appends the frame's cell to `out`; false, with nothing appended, when the
// frame does not tell (an encrypted frame read without its key): "?" in the
// text table, an empty field in the CSV.
using CellText = bool (*)(const FrameSummary& frame, std::string& out);

// A column of the text table: the cells are padded to `width`.
struct FrameColumn {
    std::string_view heading;
    std::size_t width = 0;
    bool alignLeft = false;
    CellText cell = nullptr;
};

struct FrameField {
    std::string_view name;
    FrameColumn column;
    nlohmann::ordered_json (*json)(const FrameSummary& frame);
};

// Every field, in the order of a frame's JSON members.
std::span<const FrameField> FrameFields();

// Every field, in that order: the CSV's columns when --fields does not choose them.
std::vector<const FrameField*> AllFrameFields();

// The text table's columns when --fields does not choose them; one of
// them, the extension blocks as "count x size", is not a field.
std::span<const FrameColumn> DefaultFrameColumns();

// "index, offset, ...": every field's name, for help and messages.
std::string FrameFieldNames();

// Reads --fields: names separated by commas, spaces around them allowed,
// in the order the columns are wanted. Returns why the list does not read
// ("" when it does, `chosen` then holding the fields).
std::string ChooseFrameFields(std::string_view list, std::vector<const FrameField*>& chosen);

}  // namespace fstool
