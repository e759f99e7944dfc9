// The reading commands over many files: FILE... (and folders with
// --recursive) worked on side by side by a bounded pool of threads
// (--jobs), each file's output written in the order of the arguments,
// marked with the file's name: a "==> NAME <==" heading before its text, a
// "file" member in each of its JSON documents, "framescope: NAME: " on its
// messages. One file's failure is that file's: its message (and with --json
// its failure document), and the others go on.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "output/json_output.h"
#include "reading/key_input.h"

namespace fstool {

inline constexpr unsigned kMaxFileJobs = 1024;

struct FileArguments {
    std::vector<std::string> files;
    bool recursive = false;
    std::string jobsText;  // --jobs N, checked by the parser

    // --jobs; 0: one per processor.
    unsigned Jobs() const;

    // More than one file, or a folder to walk: the batch's output form.
    bool Many() const { return files.size() > 1 || recursive; }
    const std::string& Single() const { return files.front(); }
};

// FILE... (required), --recursive and --jobs N.
void AddFileArguments(CLI::App& command, FileArguments& arguments, const char* fileHelp);

// The files to read, in order: each FILE as given, each folder's files
// (with --recursive) sorted by path. UsageError: standard input among
// several files, a folder without --recursive... see the definition.
std::vector<std::string> ExpandFiles(const FileArguments& arguments);

// A copy of the key for one file's run.
std::optional<Key> CopyKey(const std::optional<Key>& key);

// `"file": NAME` put after "schema" in a document of the batch.
Json WithFile(const Json& document, const std::string& file);

struct BatchSettings {
    const char* command = "";  // for the failure documents
    bool json = false;         // failure documents with "file"; no headings
    unsigned jobs = 0;
};

// Runs `run` on each file: its exit status, or what it throws. The
// status of the batch: 1 when any file failed (its own status said by its
// message), else 4 when any was resynced, else 0. An interruption stops
// every file and is thrown once all have stopped.
using FileRun = std::function<int(const std::string& file, CommandRun& run)>;
int RunFiles(const std::vector<std::string>& files, const BatchSettings& settings,
             const FileRun& run);

}  // namespace fstool
