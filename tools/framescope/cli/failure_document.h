// With --json, a run that fails before its command wrote its document still
// ends with one: {"schema", "command", "error"}, where the command's
// document goes (schemas/common.schema.json, "failure").
#pragma once

#include "cli/command_table.h"
#include "output/json_output.h"

namespace fstool {

// Writes the document when the command line asked for --json: to standard
// output, or to standard error when OUT is standard output.
void WriteFailureDocument(const Command& command, const Json& error);

}  // namespace fstool
