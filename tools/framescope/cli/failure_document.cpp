#include "cli/failure_document.h"

#include <cstdio>

#include "os/platform.h"

namespace fstool {

namespace {

// What the command line asked, read from the parser's results: they are
// there even when the parse failed part-way.
bool Given(const Command& command, const char* name, const char* value = nullptr) {
    const CLI::Option* option = command.app->get_option_no_throw(name);
    if (option == nullptr || option->count() == 0) return false;
    return value == nullptr || option->results().back() == value;
}

}  // namespace

void WriteFailureDocument(const Command& command, const Json& error) {
    // Nobody is left to read it when the reader of the output went away.
    if (!Given(command, "--json") || platform::BrokenPipe()) return;
    const Json document = {
        {"schema", kJsonSchemaVersion}, {"command", command.app->get_name()}, {"error", error}};
    std::FILE* to = Given(command, "--output", "-") ? stderr : stdout;
    std::fprintf(to, "%s\n", JsonText(document).c_str());
    std::fflush(to);
}

}  // namespace fstool
