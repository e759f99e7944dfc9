/*
 * Keeps one randomly named file path per process and replaces that file's content on each write.
 */
#include "scratch_file.h"

#include <cstdio>
#include <random>
#include <string>

#include "fuzz_check.h"

namespace fuzzsupport {

namespace {

std::filesystem::path NewScratchPath() {
    std::error_code error;
    std::filesystem::path dir = "/dev/shm";
    if (!std::filesystem::is_directory(dir, error)) dir = std::filesystem::temp_directory_path();
    std::random_device random;
    return dir / ("framescope-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
}

}  // namespace

const std::filesystem::path& ScratchFile() {
    // Initialised on the first call only, so later writes and reads meet at the same path.
    static const std::filesystem::path path = NewScratchPath();
    return path;
}

void WriteScratch(const std::uint8_t* data, std::size_t size) {
    std::FILE* const file = std::fopen(ScratchFile().string().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    // An empty input skips fwrite, so data is not touched then.
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    // Buffered bytes may only reach the file here, so closing can fail too.
    FUZZ_CHECK(std::fclose(file) == 0);
}

}  // namespace fuzzsupport
