// The subcommands of the tool. Each returns the exit status; faults come
// as exceptions (errors.h), which main turns into a message and a status.
#pragma once

#include <cstdint>
#include <string>

#include "key_input.h"

namespace fstool {

struct InfoOptions {
    std::string file;
    std::string codec;  // empty: from the stream header
    bool json = false;
};

struct UserDataOptions {
    std::string file;
    std::string codec;
    std::string type = "all";
    std::int64_t frame = -1;  // -1: every frame
    bool json = false;
};

struct DecryptOptions {
    std::string file;
    std::string out;
    KeyOptions key;
    bool keepFailed = false;
};

struct PackOptions {
    std::string annexb;
    std::string out;
    std::string codec;
    unsigned fps = 25;
    std::string startTime;  // empty: now
    KeyOptions key;
};

struct SampleOptions {
    std::string out;
};

int RunInfo(const InfoOptions& options);
int RunUserData(const UserDataOptions& options);
int RunDecrypt(const DecryptOptions& options);
int RunPack(const PackOptions& options);
int RunSample(const SampleOptions& options);

}  // namespace fstool
