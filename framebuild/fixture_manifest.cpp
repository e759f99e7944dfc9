/*
 * Reads and writes the text manifests of recorded streams and loads a stream together with its
 * manifest. LoadFixture reads the manifest file, hands its text to ParseManifest, then reads the
 * stream it names and compares sizes. ParseManifest goes line by line: each record's fields are
 * collected in a Fields object, taken out one by one, and Finish() rejects what is left over.
 * FormatManifest writes the same records back. The Fixture methods then cut views out of the
 * loaded stream by the manifest's offsets, so those views live only as long as the Fixture.
 */
#include "fixture_manifest.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "byte_order.h"

#ifndef FS_FIXTURES_DIR
#error "FS_FIXTURES_DIR must name the fixtures folder"
#endif

namespace framebuild {

namespace {

// The one tag that may carry a seconds field: FormatManifest adds the field to these items and
// ParseManifest refuses it on others.
constexpr std::uint16_t kTimeTag = 0xFED3;

[[noreturn]] void Fail(std::size_t line, const std::string& what) {
    throw std::runtime_error("manifest line " + std::to_string(line) + ": " + what);
}

// The key=value fields of one record; each key may appear once, and every
// field must be taken by the reader before Finish().
class Fields {
  public:
    // Splits at spaces and stores views into `rest`, so the manifest text must outlive this
    // object. Only the first '=' divides a token: "a=b=c" gives key "a" with value "b=c".
    Fields(std::size_t line, std::string_view rest) : line_(line) {
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view token = rest.substr(0, space);
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
            // Two spaces in a row leave an empty token between them; it is skipped, not an error.
            if (token.empty()) continue;
            const std::size_t eq = token.find('=');
            // An empty key is refused, but an empty value passes: "data=" is how an empty item is
            // written.
            if (eq == std::string_view::npos || eq == 0) Fail(line_, "expected key=value");
            const std::string key(token.substr(0, eq));
            if (!values_.emplace(key, token.substr(eq + 1)).second) Fail(line_, "repeated " + key);
        }
    }

    bool Has(const std::string& key) const { return values_.count(key) != 0; }

    // Takes the field: the entry is erased so that Finish() can tell what nobody asked for, and a
    // second call for the same key fails as missing. The returned view stays valid after the erase
    // because it points into the manifest text, not into the map.
    std::string_view Text(const std::string& key) {
        const auto it = values_.find(key);
        if (it == values_.end()) Fail(line_, "missing " + key);
        const std::string_view value = it->second;
        values_.erase(it);
        return value;
    }

    // The whole value must be digits of `base`: from_chars stops at the first other character, so
    // "12x" fails on the end check, and a sign or a "0x" prefix fails too. A value too large for
    // unsigned long long is reported through ec.
    std::size_t Number(const std::string& key, int base = 10) {
        const std::string_view text = Text(key);
        unsigned long long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
            Fail(line_, "bad number " + key + "=" + std::string(text));
        }
        return static_cast<std::size_t>(value);
    }

    // Call this last, after every known field has been taken; a key still present is one the
    // record does not have.
    void Finish() const {
        if (!values_.empty()) Fail(line_, "unknown key " + values_.begin()->first);
    }

  private:
    std::size_t line_;
    std::map<std::string, std::string_view> values_;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31. The even length
// checked here is what keeps text[i + 1] in range. Empty text gives no bytes.
Bytes ParseHex(std::size_t line, std::string_view text) {
    if (text.size() % 2 != 0) Fail(line, "odd number of hex digits");
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) Fail(line, "bad hex digit");
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

// Little-endian, with missing bytes read as zero and bytes after the fourth ignored, so time items
// of odd sizes still have a count. Both 10 0e 00 00 and 10 0e give 3600.
std::uint32_t TimeSeconds(const Bytes& data) {
    std::uint8_t le[4] = {};
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) le[i] = data[i];
    return byteorder::LoadLe32(le);
}

Codec ParseCodec(std::size_t line, std::string_view text) {
    if (text == "h264") return Codec::H264;
    if (text == "h265") return Codec::H265;
    Fail(line, "unknown codec " + std::string(text));
}

}  // namespace

// The order of records is enforced by state: the version first, then one stream record, then au
// records, with each item joining the latest au. Strings are copied into the result, so `text` may
// go away afterwards.
Manifest ParseManifest(std::string_view text) {
    Manifest manifest;
    bool sawVersion = false;
    bool sawStream = false;
    std::size_t expectedUnits = 0;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the number in an error matches the line in
        // an editor.
        ++lineNo;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // This comes before the version check, which lets a manifest open with comments, as
        // FormatManifest's output does.
        if (line.empty() || line.front() == '#') continue;

        const std::size_t space = line.find(' ');
        const std::string_view keyword = line.substr(0, space);
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        if (!sawVersion) {
            if (keyword != "manifest" || rest != "1") Fail(lineNo, "expected \"manifest 1\"");
            sawVersion = true;
            continue;
        }
        Fields fields(lineNo, rest);
        if (keyword == "stream") {
            if (sawStream) Fail(lineNo, "second stream record");
            manifest.streamFile = fields.Text("file");
            manifest.codec = ParseCodec(lineNo, fields.Text("codec"));
            manifest.sourceFile = fields.Text("source");
            manifest.streamSize = fields.Number("size");
            expectedUnits = fields.Number("access_units");
            sawStream = true;
        } else if (keyword == "au") {
            if (!sawStream) Fail(lineNo, "au before the stream record");
            ManifestAccessUnit unit;
            unit.index = fields.Number("index");
            // The index must equal the number of units read so far, so the records run 0, 1, 2
            // without gaps or repeats.
            if (unit.index != manifest.accessUnits.size()) Fail(lineNo, "au out of order");
            unit.offset = fields.Number("offset");
            unit.length = fields.Number("length");
            unit.seiOffset = fields.Number("sei_offset");
            unit.seiLength = fields.Number("sei_length");
            unit.payloadSize = fields.Number("payload_size");
            unit.escapes = fields.Number("escapes");
            manifest.accessUnits.push_back(std::move(unit));
        } else if (keyword == "item") {
            if (manifest.accessUnits.empty()) Fail(lineNo, "item before any au");
            const std::size_t tag = fields.Number("tag", 16);
            // Checked before the cast to 16 bits, which would otherwise turn 1fed3 into fed3.
            if (tag > 0xFFFF) Fail(lineNo, "tag above ffff");
            Item item{static_cast<std::uint16_t>(tag), ParseHex(lineNo, fields.Text("data"))};
            if (fields.Number("length") != item.data.size()) Fail(lineNo, "length differs");
            if (fields.Has("seconds")) {
                if (item.tag != kTimeTag) Fail(lineNo, "seconds on an item that is no time");
                if (fields.Number("seconds") != TimeSeconds(item.data)) {
                    Fail(lineNo, "seconds differ from the data");
                }
            }
            manifest.accessUnits.back().items.push_back(std::move(item));
        } else {
            Fail(lineNo, "unknown record " + std::string(keyword));
        }
        fields.Finish();
    }
    if (!sawStream) Fail(lineNo, "no stream record");
    if (manifest.accessUnits.size() != expectedUnits) Fail(lineNo, "access_units differs");
    return manifest;
}

// Checks nothing. For the text to read back, each unit's index must be its position, and the file
// names must hold no space, since fields are split there.
std::string FormatManifest(const Manifest& m) {
    std::ostringstream out;
    out << "# User data injected into an encoder's stream. One \"au\" record per access\n"
           "# unit: its offset and length in the stream file; sei_offset (from the\n"
           "# start of the access unit) and sei_length place the user-data SEI NAL\n"
           "# unit from its four-byte start code on; payload_size is the unescaped\n"
           "# SEI payload (the whole container); escapes counts emulation-prevention\n"
           "# bytes. The items of its container follow it in order: tag and data in\n"
           "# hexadecimal, data length in bytes, and on time items the seconds count.\n"
           "manifest 1\n";
    out << "stream file=" << m.streamFile << " codec=" << (m.codec == Codec::H264 ? "h264" : "h265")
        << " source=" << m.sourceFile << " size=" << m.streamSize
        << " access_units=" << m.accessUnits.size() << "\n";
    for (const ManifestAccessUnit& u : m.accessUnits) {
        out << "au index=" << u.index << " offset=" << u.offset << " length=" << u.length
            << " sei_offset=" << u.seiOffset << " sei_length=" << u.seiLength
            << " payload_size=" << u.payloadSize << " escapes=" << u.escapes << "\n";
        for (const Item& item : u.items) {
            static constexpr char kDigits[] = "0123456789abcdef";
            out << "item tag=";
            // Shifts of 12, 8, 4 and 0 give exactly four digits, leading zeros included: tag 1 is
            // written 0001.
            for (int shift = 12; shift >= 0; shift -= 4) out << kDigits[(item.tag >> shift) & 0xF];
            out << " length=" << item.data.size() << " data=" << Hex(item.data);
            if (item.tag == kTimeTag) out << " seconds=" << TimeSeconds(item.data);
            out << "\n";
        }
    }
    return out.str();
}

std::string FixturesDir() { return FS_FIXTURES_DIR; }

std::string FixturePath(std::string_view name) { return FixturesDir() + "/" + std::string(name); }

// Binary mode keeps the platform from translating line ends, which would change the size
// LoadFixture compares. An empty file gives an empty result.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    Bytes out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return out;
}

// An index past the last unit throws std::out_of_range. offset + length must lie within the
// stream, as subspan requires.
std::span<const std::uint8_t> Fixture::AccessUnitBytes(std::size_t index) const {
    const ManifestAccessUnit& unit = manifest.accessUnits.at(index);
    return std::span<const std::uint8_t>(stream).subspan(unit.offset, unit.length);
}

// Rebuilt from the manifest's items, not read from the stream, so it can serve as the expected
// value for what the stream holds.
Bytes Fixture::Container(std::size_t index) const {
    return MakeContainer(manifest.accessUnits.at(index).items);
}

// seiOffset counts from the access unit: with offset 1000 and seiOffset 6 the view starts at
// stream byte 1006.
std::span<const std::uint8_t> Fixture::SeiBytes(std::size_t index) const {
    const ManifestAccessUnit& unit = manifest.accessUnits.at(index);
    return AccessUnitBytes(index).subspan(unit.seiOffset, unit.seiLength);
}

Fixture LoadFixture(std::string_view name) {
    const std::string manifestPath = FixturePath(std::string(name) + ".manifest");
    const Bytes bytes = ReadFileBytes(manifestPath);
    const std::string text(bytes.begin(), bytes.end());
    Fixture fixture;
    try {
        fixture.manifest = ParseManifest(text);
    } catch (const std::runtime_error& e) {
        // ParseManifest knows only line numbers, so the path is put in front here.
        throw std::runtime_error(manifestPath + ": " + e.what());
    }
    fixture.stream = ReadFileBytes(FixturePath(fixture.manifest.streamFile));
    if (fixture.stream.size() != fixture.manifest.streamSize) {
        throw std::runtime_error(fixture.manifest.streamFile + ": size differs from the manifest");
    }
    return fixture;
}

}  // namespace framebuild
