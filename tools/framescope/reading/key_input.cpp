#include "reading/key_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/errors.h"
#include "os/platform.h"

namespace fstool {

namespace {

constexpr std::size_t kMaxKey = 16;

void Wipe(std::vector<std::uint8_t>& bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

void WipeString(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void DropEndOfLine(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    }
}

void Check(std::vector<std::uint8_t>& key, const std::string& source) {
    std::string problem;
    if (key.empty()) {
        problem = "is empty";
    } else if (key.size() > kMaxKey) {
        problem = "is " + std::to_string(key.size()) + " bytes long; a key has 1 to 16 bytes";
    } else if (key[0] == 0) {
        problem = "begins with a zero byte";
    }
    if (!problem.empty()) {
        Wipe(key);
        throw UsageError("the key from " + source + " " + problem);
    }
}

std::vector<std::uint8_t> FromFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw UsageError("cannot read key file " + path + ": " + std::strerror(errno));
    }
    // A little more than a key with CR LF: enough to tell a key that is too long.
    std::vector<std::uint8_t> bytes(kMaxKey + 3);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    bytes.resize(got);
    if (failed) {
        Wipe(bytes);
        throw UsageError("cannot read key file " + path + ": " + std::strerror(error));
    }
    DropEndOfLine(bytes);
    Check(bytes, "key file " + path);
    return bytes;
}

std::vector<std::uint8_t> FromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) throw UsageError("environment variable " + name + " is not set");
    std::vector<std::uint8_t> bytes(value, value + std::strlen(value));
    DropEndOfLine(bytes);
    Check(bytes, "environment variable " + name);
    return bytes;
}

std::vector<std::uint8_t> FromPrompt() {
    std::optional<std::string> line = platform::ReadSecretLine("Key: ");
    if (platform::Interrupted()) throw InterruptedError();
    if (!line) throw UsageError("no key: standard input ended before a key was given");
    std::vector<std::uint8_t> bytes(line->begin(), line->end());
    WipeString(*line);
    Check(bytes, "the prompt");
    return bytes;
}

}  // namespace

Key::~Key() { Wipe(bytes_); }

Key ObtainKey(const KeyOptions& options) {
    std::vector<std::uint8_t> key;
    if (ReadGivenKey(options, key)) return Key(std::move(key));
    return Key(FromPrompt());
}

bool ReadGivenKey(const KeyOptions& options, std::vector<std::uint8_t>& key) {
    if (!options.keyFile.empty()) {
        key = FromFile(options.keyFile);
        return true;
    }
    if (!options.keyEnv.empty()) {
        key = FromEnvironment(options.keyEnv);
        return true;
    }
    return false;
}

}  // namespace fstool
