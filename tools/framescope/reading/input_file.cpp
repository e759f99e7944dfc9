/*
 * Turns a path argument into a stdio stream for binary reading, with a name for messages and,
 * where one can be had, a size. OpenInput throws when it has no stream to give, and the struct it
 * returns closes nothing by itself, so the caller pairs it with CloseInput.
 */
#include "reading/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/errors.h"
#include "os/platform.h"

namespace fstool {

InputFile OpenInput(const std::string& path, const char* what) {
    InputFile input;
    if (path == "-") {
        input.file = stdin;
        input.name = "standard input";
        input.standardInput = true;
        platform::SetBinary(stdin);
        return input;
    }
    // An empty name is a mistake on the command line (an unset variable),
    // not a file that is missing.
    if (path.empty()) {
        throw ArgumentError(std::string("an empty name for ") + what +
                            ": give its path, or - for standard input");
    }
    input.name = path;
    std::error_code ec;
    const std::filesystem::path fsPath(path);
    // Tested before fopen because some platforms open a directory for reading without complaint
    // and fail only at the first read.
    if (std::filesystem::is_directory(fsPath, ec)) {
        throw InputError(path, std::nullopt, std::string("is a directory, not ") + what);
    }
    input.file = std::fopen(path.c_str(), "rb");
    if (input.file == nullptr) {
        throw InputError(path, std::nullopt, std::string("cannot open: ") + std::strerror(errno));
    }
    if (std::filesystem::is_regular_file(fsPath, ec)) {
        const std::uintmax_t size = std::filesystem::file_size(fsPath, ec);
        // A size that cannot be read is no error: the field stays empty.
        if (!ec) input.size = size;
    }
    return input;
}

void CloseInput(InputFile& input) {
    if (input.file != nullptr && !input.standardInput) std::fclose(input.file);
    input.file = nullptr;
}

}  // namespace fstool
