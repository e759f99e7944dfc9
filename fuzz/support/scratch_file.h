// A file of this process's own for targets that read their input from a
// file, as the tool does: several fuzzing processes run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzzsupport {

// In /dev/shm where there is one, else the temporary folder; the same path
// for the whole process.
const std::filesystem::path& ScratchFile();

// Writes the bytes as the whole file (FUZZ_CHECK on failure).
void WriteScratch(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
