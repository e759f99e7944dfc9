// The library's failure records, as the project's corelog stand-in hands
// them over: written on standard error as the tool's own lines
// ("framescope: library: ERROR ..."), in order with the tool's messages:
// each as it comes, the stand-in's count of repeats handed over before the
// tool's last words, at most kMaxLibraryRecords lines in a run and the
// number held back said once at the end. A host's own corelog
// has no hand-over and is left alone: its records go where it sends them.
#pragma once

#include <cstddef>
#include <functional>

namespace fstool {

constexpr std::size_t kMaxLibraryRecords = 20;

// Takes the library's records from here on (nothing when the loaded corelog
// is not the stand-in).
void StartLibraryLog();

// On the calling thread, `prelude` runs before each record is written: it
// writes the tool's lines that were made before the record and are still
// held. Null: none. The caller keeps it alive while it is set.
void SetLibraryRecordPrelude(const std::function<void()>* prelude);

// Writes the repeats the stand-in still counts and how many lines were held
// back; call before the tool's last message.
void FlushLibraryLog();

}  // namespace fstool
