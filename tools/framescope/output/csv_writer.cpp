#include "output/csv_writer.h"

namespace fstool {

namespace {

bool NeedsQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void CsvRecord::Add(std::string_view field) {
    if (finished_) {
        text_.clear();
        fields_ = 0;
        finished_ = false;
    }
    if (fields_++ > 0) text_ += ',';
    if (!NeedsQuotes(field)) {
        text_ += field;
        return;
    }
    text_ += '"';
    for (const char c : field) {
        if (c == '"') text_ += '"';
        text_ += c;
    }
    text_ += '"';
}

const std::string& CsvRecord::Finish() {
    if (finished_) return text_;
    // A record of one empty field would be an empty line, which readers
    // skip: quoted, it stays a record.
    if (fields_ == 1 && text_.empty()) text_ = "\"\"";
    text_ += "\r\n";
    finished_ = true;
    return text_;
}

}  // namespace fstool
