// The decryption key: from a file, from an environment variable, or typed at
// a prompt without echo. Never from the command line (other users can read
// the process list), and never printed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fstool {

// How the key is written where it is kept.
enum class KeyFormat {
    kRaw,  // the key bytes themselves (the default: a raw key may itself be hex text)
    kHex,  // 2 to 32 hexadecimal digits, an even number, any case
};

struct KeyOptions {
    std::string keyFile;                    // --key-file PATH
    std::string keyEnv;                     // --key-env NAME
    KeyFormat keyFormat = KeyFormat::kRaw;  // --key-format raw|hex

    bool Given() const { return !keyFile.empty() || !keyEnv.empty(); }
};

// Key bytes that are wiped when they go.
class Key {
  public:
    explicit Key(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ~Key();
    Key(Key&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key& operator=(Key&&) = delete;

    std::span<const std::uint8_t> Bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Keys are 1 to 16 bytes and do not begin with a zero byte. A key file holds
// the key bytes, optionally followed by one end of line (LF or CR LF), which
// is not part of the key; so do an environment variable and a typed line.
// In the hex form each of them holds the key as 2 to 32 hexadecimal digits
// (an even number), with spaces, tabs and ends of line allowed around them.
// A key that fits neither is refused with its true length.
// Without --key-file or --key-env the key is asked for on standard input.
// Throws UsageError, naming the source and never the key.
Key ObtainKey(const KeyOptions& options);

// The same rules without the prompt: false when neither option is given.
bool ReadGivenKey(const KeyOptions& options, std::vector<std::uint8_t>& key);

}  // namespace fstool
