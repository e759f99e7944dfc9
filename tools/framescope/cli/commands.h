// The subcommands of the tool. Each returns the exit status; faults come
// as exceptions (errors.h), which main turns into a message and a status.
#pragma once

#include <cstdint>
#include <string>

#include "building/frame_rate.h"
#include "reading/frame_selection.h"
#include "reading/key_input.h"

namespace fstool {

struct InfoOptions {
    std::string file;
    std::string codec;  // empty: from the stream header
    FrameSelection frames;
    KeyOptions key;  // for the encrypted frames' contents; none: they stay unread
    bool json = false;
    bool resync = false;
};

struct UserDataOptions {
    std::string file;
    std::string codec;
    std::string type = "all";
    FrameSelection frames;
    KeyOptions key;
    bool json = false;
    bool resync = false;
};

struct DecryptOptions {
    std::string file;
    std::string out;
    FrameSelection frames;  // the frames written to OUT
    KeyOptions key;
    bool keepFailed = false;
    bool force = false;
    bool json = false;
    bool resync = false;
};

struct ExtractOptions {
    std::string file;
    std::string out;
    FrameSelection frames;
    KeyOptions key;
    bool skipEncrypted = false;
    bool force = false;
    bool json = false;
    bool resync = false;
};

struct PackOptions {
    std::string annexb;
    std::string out;
    std::string codec;
    std::optional<FrameRate> fps;  // --fps; none: the stream's timing, else 25
    std::string startTime;         // empty: now
    KeyOptions key;
    bool force = false;
    bool json = false;
};

struct ReportOptions {
    std::string file;
    std::string out;
    std::string codec;
    FrameSelection frames;
    KeyOptions key;  // optional: without it encrypted frames stay unread
    bool resync = false;
    bool force = false;
};

struct SampleOptions {
    std::string out;
    bool force = false;
};

int RunInfo(const InfoOptions& options);
int RunUserData(const UserDataOptions& options);
int RunDecrypt(const DecryptOptions& options);
int RunExtract(const ExtractOptions& options);
int RunPack(const PackOptions& options);
int RunSample(const SampleOptions& options);
int RunReport(const ReportOptions& options);

}  // namespace fstool
