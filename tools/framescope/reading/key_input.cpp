/*
 * Gets the key bytes from a file, an environment variable or a prompt, and passes them through one
 * set of checks before anything else sees them. Each source function fills a vector and hands it
 * to Check with the true length and a source name for messages; Check either leaves the final key
 * bytes in that vector or wipes it and throws. ReadGivenKey picks between the two named sources,
 * and ObtainKey falls back to the prompt when neither was named.
 */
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
// What a key file may hold in either form: the hex digits of the longest key
// with room for the spaces and ends of line around them. A longer file is
// counted to the end, not kept.
constexpr std::size_t kMaxKeyText = 256;

void Wipe(std::vector<std::uint8_t>& bytes) {
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
    // which it could otherwise do since nothing reads the bytes again. Only size() bytes are
    // covered, so whoever shrinks a vector must clear its tail first.
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

void WipeString(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

// Removes one line ending at most: "ab\r\n" becomes "ab", "ab\n\n" keeps one "\n", and a "\r" with
// no "\n" after it stays as part of the key.
void DropEndOfLine(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    }
}

// The text in `problem` reaches the user, so callers put lengths and positions in it, never key
// content.
[[noreturn]] void Refuse(std::vector<std::uint8_t>& key, const std::string& source,
                         const std::string& problem) {
    Wipe(key);
    throw UsageError("the key from " + source + " " + problem);
}

bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Serves only to word a hint, so it decides nothing about acceptance. Blanks may stand anywhere
// here, even between digits, which DecodeHex would refuse.
bool LooksLikeHexKey(const std::vector<std::uint8_t>& text) {
    std::size_t digits = 0;
    for (const std::uint8_t c : text) {
        if (HexValue(c) >= 0) {
            ++digits;
        } else if (!IsBlank(c)) {
            return false;
        }
    }
    return digits >= 2 && digits <= 2 * kMaxKey && digits % 2 == 0;
}

// `size` is the true length of what the source held (a long file is not
// kept whole).
void CheckRaw(std::vector<std::uint8_t>& key, std::size_t size, const std::string& source) {
    if (key.empty()) Refuse(key, source, "is empty");
    if (size > kMaxKey) {
        // Built before Refuse, which wipes the bytes it looks at. A file of 32 hex digits read as
        // raw gives size 32, over 16, and gets the hint.
        const std::string hint =
            LooksLikeHexKey(key) ? " (it reads as hexadecimal digits: give --key-format hex)" : "";
        Refuse(key, source,
               "is " + std::to_string(size) + " bytes long; a key has 1 to 16 bytes" + hint);
    }
    if (key[0] == 0) Refuse(key, source, "begins with a zero byte");
}

// Turns the hex text in `key` into the key bytes, in place.
void DecodeHex(std::vector<std::uint8_t>& key, std::size_t size, const std::string& source) {
    const std::string rule = "; a key in hex is 2 to 32 hexadecimal digits, an even number";
    std::size_t first = 0;
    std::size_t end = key.size();
    while (first < end && IsBlank(key[first])) ++first;
    while (end > first && IsBlank(key[end - 1])) --end;
    if (first == end) Refuse(key, source, "is empty");
    // When `size` exceeds what was kept, the unseen rest could hold anything, so the text is
    // refused even if the kept part looks right. Otherwise 34 digits without blanks are refused as
    // 34 bytes long.
    if (size > key.size() || end - first > 2 * kMaxKey) {
        Refuse(key, source, "is " + std::to_string(size) + " bytes long" + rule);
    }
    for (std::size_t i = first; i < end; ++i) {
        if (HexValue(key[i]) < 0) {
            // Names the position, counted from 1 and including leading blanks, but not the
            // character, which may belong to the key.
            Refuse(key, source,
                   "holds a character that is no hexadecimal digit at byte " +
                       std::to_string(i + 1) + rule);
        }
    }
    if ((end - first) % 2 != 0) {
        Refuse(
            key, source,
            "has an odd number of hexadecimal digits (" + std::to_string(end - first) + ")" + rule);
    }
    // Decoding in place works because `out` moves one step for every two of `i` and so never
    // overtakes unread digits: "4f2A" writes 4*16+15=79 at 0, then 2*16+10=42 at 1.
    std::size_t out = 0;
    for (std::size_t i = first; i < end; i += 2) {
        key[out++] = static_cast<std::uint8_t>(HexValue(key[i]) * 16 + HexValue(key[i + 1]));
    }
    // The leftover digits are cleared before the resize puts them out of reach of Wipe.
    for (std::size_t i = out; i < key.size(); ++i) key[i] = 0;
    key.resize(out);
    if (key[0] == 0) Refuse(key, source, "begins with a zero byte");
}

// Applies the form's rules to what a source held (its true length `size`).
void Check(std::vector<std::uint8_t>& key, std::size_t size, KeyFormat format,
           const std::string& source) {
    if (format == KeyFormat::kHex) {
        DecodeHex(key, size, source);
    } else {
        CheckRaw(key, size, source);
    }
}

std::vector<std::uint8_t> FromFile(const std::string& path, KeyFormat format) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw UsageError("cannot read key file " + path + ": " + std::strerror(errno));
    }
    // The first kMaxKeyText bytes are kept; the rest is only counted, so that
    // a file too long for a key is refused with its true length.
    std::vector<std::uint8_t> bytes(kMaxKeyText);
    std::size_t kept = std::fread(bytes.data(), 1, bytes.size(), file);
    std::size_t size = kept;
    std::uint8_t scratch[4096];
    // Entered only when the buffer was filled. A 300-byte file keeps 256, then counts 44 more; a
    // file of exactly 256 bytes reads 0 here and stops.
    while (kept == bytes.size() && std::ferror(file) == 0 && std::feof(file) == 0) {
        const std::size_t more = std::fread(scratch, 1, sizeof scratch, file);
        if (more == 0) break;
        size += more;
    }
    const bool failed = std::ferror(file) != 0;
    // Saved at once, since fclose may change errno before the message is made.
    const int error = errno;
    std::fclose(file);
    // The overflow buffer may hold part of a key, so it is cleared on success and failure alike.
    volatile std::uint8_t* wipe = scratch;
    for (std::size_t i = 0; i < sizeof scratch; ++i) wipe[i] = 0;
    bytes.resize(kept);
    if (failed) {
        Wipe(bytes);
        throw UsageError("cannot read key file " + path + ": " + std::strerror(error));
    }
    const std::size_t before = bytes.size();
    DropEndOfLine(bytes);
    // The length passed on leaves out the line ending just dropped: 16 key bytes with CR LF give
    // 18 - (18 - 16) = 16, which is accepted.
    Check(bytes, size - (before - bytes.size()), format, "key file " + path);
    return bytes;
}

std::vector<std::uint8_t> FromEnvironment(const std::string& name, KeyFormat format) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) throw UsageError("environment variable " + name + " is not set");
    std::vector<std::uint8_t> bytes(value, value + std::strlen(value));
    DropEndOfLine(bytes);
    Check(bytes, bytes.size(), format, "environment variable " + name);
    return bytes;
}

std::vector<std::uint8_t> FromPrompt(KeyFormat format) {
    std::optional<std::string> line = platform::ReadSecretLine("Key: ");
    // Checked before the missing line, so that a signal during the prompt ends the run as an
    // interruption and not as a key that was not given.
    if (platform::Interrupted()) throw InterruptedError();
    if (!line) throw UsageError("no key: standard input ended before a key was given");
    std::vector<std::uint8_t> bytes(line->begin(), line->end());
    WipeString(*line);
    Check(bytes, bytes.size(), format, "the prompt");
    return bytes;
}

}  // namespace

// A Key that was moved from holds an empty vector, so the bytes are wiped once, by their last
// owner.
Key::~Key() { Wipe(bytes_); }

Key ObtainKey(const KeyOptions& options) {
    std::vector<std::uint8_t> key;
    if (ReadGivenKey(options, key)) return Key(std::move(key));
    return Key(FromPrompt(options.keyFormat));
}

// The file wins when both options are given, and the variable is then not looked at. `key` is
// assigned only after its checks passed; on a throw it keeps what it had.
bool ReadGivenKey(const KeyOptions& options, std::vector<std::uint8_t>& key) {
    if (!options.keyFile.empty()) {
        key = FromFile(options.keyFile, options.keyFormat);
        return true;
    }
    if (!options.keyEnv.empty()) {
        key = FromEnvironment(options.keyEnv, options.keyFormat);
        return true;
    }
    return false;
}

}  // namespace fstool
