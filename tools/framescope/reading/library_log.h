// The library's failure records, as the project's corelog stand-in hands
// them over: written on standard error as the tool's own lines
// ("framescope: library: ERROR ..."), in order with the tool's messages:
// each as it comes, a record that repeats the one before it counted and
// said as "last record repeated N times" before the next other record and
// before the tool's last words, at most kMaxLibraryRecords lines in a run
// and the number held back said once at the end. A host's own corelog has
// no hand-over and is left alone: its records go where it sends them.
//
// The repeats are counted here rather than by the stand-in, in the order in
// which the records are written, not made: records that a thread keeps
// (LibraryRecordCatch) are written later, in the order of what they are
// about, and count the same whichever thread made them. CORELOG_REPEATS=all
// still writes every record.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fstool {

constexpr std::size_t kMaxLibraryRecords = 20;

// Takes the library's records from here on (nothing when the loaded corelog
// is not the stand-in). Call before any thread starts: it sets the
// stand-in's CORELOG_REPEATS.
void StartLibraryLog();

// While it lives, the records made on the calling thread are kept in
// `into` (as the stand-in hands them over) instead of written; the catch
// that was set before is set again when it goes.
class LibraryRecordCatch {
  public:
    explicit LibraryRecordCatch(std::vector<std::string>& into);
    ~LibraryRecordCatch();
    LibraryRecordCatch(const LibraryRecordCatch&) = delete;
    LibraryRecordCatch& operator=(const LibraryRecordCatch&) = delete;

  private:
    std::vector<std::string>* before_;
};

// Writes records kept by a LibraryRecordCatch, as if they came now, and
// empties `records`.
void WriteLibraryRecords(std::vector<std::string>& records);

// Writes the repeats still counted (on this thread) and how many lines were
// held back; call before the tool's last message.
void FlushLibraryLog();

// The end of the records of one file of a batch, on its thread: the repeats
// still counted are written with it, and a record of the next file is no
// repeat of one before.
void EndFileLibraryRecords() noexcept;

}  // namespace fstool
