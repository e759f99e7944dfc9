// The library's failure records, as the project's corelog stand-in hands
// them over: written on standard error as the tool's own lines
// ("framescope: library: ERROR ..."), in order with the tool's messages:
// each as it comes, the stand-in's count of repeats handed over before the
// tool's last words, at most kMaxLibraryRecords lines in a run and the
// number held back said once at the end. A host's own corelog
// has no hand-over and is left alone: its records go where it sends them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fstool {

constexpr std::size_t kMaxLibraryRecords = 20;

// Takes the library's records from here on (nothing when the loaded corelog
// is not the stand-in).
void StartLibraryLog();

// Writes the repeats the stand-in still counts and how many lines were held
// back; call before the tool's last message.
void FlushLibraryLog();

// While one lives, the records that the library makes on this thread are
// kept in `lines` (each as it would be written) instead of written: work on
// a frame done ahead of its turn keeps them for the turn, when
// WriteLibraryLines writes them in order with the tool's messages.
class LibraryRecordsKept {
  public:
    explicit LibraryRecordsKept(std::vector<std::string>& lines);
    ~LibraryRecordsKept();
    LibraryRecordsKept(const LibraryRecordsKept&) = delete;
    LibraryRecordsKept& operator=(const LibraryRecordsKept&) = delete;

  private:
    std::vector<std::string>* before_;
};

// Writes the lines kept and empties `lines`.
void WriteLibraryLines(std::vector<std::string>& lines);

}  // namespace fstool
