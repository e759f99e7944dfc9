// Records of comma-separated values as RFC 4180 sets them out: a field that
// holds a comma, a double quote, CR or LF is enclosed in double quotes, each
// double quote inside doubled; every record ends with CR LF, on every
// platform (the caller writes it in binary mode). Written here rather than
// taken from a library: the only one the distribution has is not built for
// the Windows cross build, and the rules fit in a few lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fstool {

class CsvRecord {
  public:
    void Add(std::string_view field);
    // The record with its line end, as it is to be written; the next Add
    // starts a new record.
    const std::string& Finish();

  private:
    std::string text_;
    std::size_t fields_ = 0;
    bool finished_ = false;
};

}  // namespace fstool
