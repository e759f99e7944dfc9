// The recorded encoder streams in the repository's fixtures folder and their
// manifests: what user data was put into which access unit, and where.
// For tests and tools; not part of the library.
//
// A manifest is plain text, one record per line; empty lines and lines that
// begin with '#' are comments. Each record is a keyword, then key=value
// fields in any order, every field required unless noted:
//
//   manifest 1
//   stream file=<name> codec=h264|h265 source=<name> size=<bytes> access_units=<n>
//   au index=<i> offset=<o> length=<l> sei_offset=<s> sei_length=<n> payload_size=<p>
//      escapes=<e>
//   item tag=<hex16> length=<n> data=<hex bytes> [seconds=<decimal>]
//
// "stream" names the stream file (beside the manifest), its codec, the
// encoder's untouched stream it was made from, its size and its number of
// access units. Then one "au" record per access unit, in stream order, each
// followed by the items of the user-data container injected into it, in
// container order. offset and length place the access unit in the stream
// file; sei_offset (counted from the start of the access unit) and
// sei_length place the user-data SEI NAL unit, from the first byte of its
// four-byte start code to its last byte; payload_size is the size of the
// unescaped SEI payload, i.e. of the whole container ("VXUD", item count,
// body length, items); escapes is the number of emulation-prevention bytes
// in the NAL unit. An item's data is hexadecimal (written in lowercase),
// empty for an empty item; seconds, on time items only, repeats the 32-bit count that the
// data holds, for readers of the file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framebuild.h"

namespace framebuild {

struct ManifestAccessUnit {
    std::size_t index = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t seiOffset = 0;
    std::size_t seiLength = 0;
    std::size_t payloadSize = 0;
    std::size_t escapes = 0;
    std::vector<Item> items;
};

struct Manifest {
    std::string streamFile;
    Codec codec = Codec::H264;
    std::string sourceFile;
    std::size_t streamSize = 0;
    std::vector<ManifestAccessUnit> accessUnits;
};

// Throws std::runtime_error naming the line for anything it does not expect:
// an unknown record or key, a missing or repeated field, a malformed number
// or hex string, a data length that differs from `length`, a seconds value
// that differs from the data, access units out of order, or a count that
// disagrees with access_units.
Manifest ParseManifest(std::string_view text);

// The text form that ParseManifest reads back, with a short explanation in
// comment lines at the top.
std::string FormatManifest(const Manifest& manifest);

// The fixtures folder of the source tree (set when the build is configured).
std::string FixturesDir();
std::string FixturePath(std::string_view name);

// The whole file; throws std::runtime_error when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

// A stream with its manifest, read from the fixtures folder.
struct Fixture {
    Manifest manifest;
    Bytes stream;

    // The access unit's bytes: a buffer that begins with 00 00 00 01, ready
    // to be the data of a frame (MakeFrame).
    std::span<const std::uint8_t> AccessUnitBytes(std::size_t index) const;
    // The unescaped SEI payload that was injected into the access unit.
    Bytes Container(std::size_t index) const;
    // The user-data SEI NAL unit inside the access unit.
    std::span<const std::uint8_t> SeiBytes(std::size_t index) const;
};

// Reads "<name>.manifest" and the stream it names from the fixtures folder,
// e.g. LoadFixture("h264_userdata"); throws when either cannot be read or
// the stream's size differs from the manifest.
Fixture LoadFixture(std::string_view name);

}  // namespace framebuild
