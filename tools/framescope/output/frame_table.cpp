#include "output/frame_table.h"

#include <algorithm>

namespace fstool {

FrameTable::FrameTable() : columns_(DefaultFrameColumns().begin(), DefaultFrameColumns().end()) {}

FrameTable::FrameTable(const std::vector<const FrameField*>& fields, bool csv) : csv_(csv) {
    for (const FrameField* field : fields) {
        FrameColumn column = field->column;
        column.width = std::max(column.width, field->name.size());
        columns_.push_back(column);
    }
}

// Right-aligned columns follow one space, left-aligned ones two; the last
// column is not padded, so that no line ends in spaces.
// The cell is made in place in one step (spaces, then the text over them):
// there is a row for every frame.
void FrameTable::AppendCell(std::size_t column, std::string_view text) {
    const FrameColumn& c = columns_[column];
    const std::size_t padding = text.size() < c.width ? c.width - text.size() : 0;
    const std::size_t separator = column == 0 ? 0 : c.alignLeft ? 2 : 1;
    const std::size_t before = separator + (c.alignLeft ? 0 : padding);
    const std::size_t after = c.alignLeft && column + 1 < columns_.size() ? padding : 0;
    const std::size_t at = row_.size();
    row_.resize(at + before + text.size() + after, ' ');
    std::copy(text.begin(), text.end(), row_.begin() + static_cast<std::ptrdiff_t>(at + before));
}

std::string FrameTable::Heading() {
    row_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (csv_) {
            record_.Add(columns_[i].heading);
        } else {
            AppendCell(i, columns_[i].heading);
        }
    }
    return csv_ ? record_.Finish() : row_ + '\n';
}

const std::string& FrameTable::Row(const FrameSummary& frame) {
    row_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        cell_.clear();
        const bool known = columns_[i].cell(frame, cell_);
        if (csv_) {
            record_.Add(cell_);  // empty when not known
        } else {
            AppendCell(i, known ? std::string_view(cell_) : std::string_view("?"));
        }
    }
    if (csv_) return record_.Finish();
    row_ += '\n';
    return row_;
}

}  // namespace fstool
