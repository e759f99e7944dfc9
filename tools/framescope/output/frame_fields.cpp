/*
 * Renders the facts of a frame as text cells and JSON values, driven by one table built at compile
 * time. Each row of kFields joins a name and a column to two functions without state, one
 * appending the cell and one building the JSON value. The default columns borrow width, alignment
 * and cell function from those rows under headings of their own. Lookups and the parser of the
 * field list hand out pointers into the static table, so they stay valid for the whole run and can
 * be compared by address.
 */
#include "output/frame_fields.h"

#include <algorithm>
#include <cstdint>

#include "output/append_number.h"
#include "output/item_table.h"
#include "output/json_output.h"
#include "output/time_format.h"
#include "reading/frame_reading.h"
#include "video/frame_nals.h"

namespace fstool {

namespace {

// Returns true, as AppendYesNo does, so that a cell function can end with this call: the result
// says that the value is known, not what it is.
bool AppendCellNumber(std::string& out, std::uint64_t value) {
    AppendNumber(out, value);
    return true;
}

bool AppendYesNo(std::string& out, bool yes) {
    out += yes ? "yes" : "no";
    return true;
}

// "time,0001,lpr(2)": the kinds found, with a count where there is more
// than one (outputs for the outputs item); why not, when unreadable.
bool AppendItems(const FrameSummary& f, std::string& out) {
    if (!f.Readable()) {
        out += ReadabilityName(f.readability);
        return true;
    }
    // A readable frame without items shows "-", which keeps it apart from an unreadable one, whose
    // cell is the name of its readability.
    if (f.items.empty()) out += '-';
    bool first = true;
    for (const auto& [kind, n] : f.items) {
        if (!first) out += ',';
        first = false;
        out += KindName(kind);
        if (n > 1) {
            out += '(';
            AppendNumber(out, static_cast<std::uint64_t>(n));
            out += ')';
        }
    }
    return true;
}

Json ItemsJson(const FrameSummary& f) {
    // An unreadable frame has no item counts, never an empty object that
    // would read as "no user data".
    return f.Readable() ? ItemCountsJson(f.items) : Json(nullptr);
}

// Three blocks of 4096 read "3x4096"; without blocks the cell is just "0", as a size would then
// say nothing.
bool AppendBlocks(const FrameSummary& f, std::string& out) {
    AppendNumber(out, std::uint64_t{f.header.BlockCount()});
    if (f.header.BlockCount() > 0) {
        out += 'x';
        AppendNumber(out, std::uint64_t{f.header.blockSize});
    }
    return true;
}

// A whole number member of the frame or of its frame header: its cell and
// its JSON value.
template <auto member>
std::uint64_t NumberOf(const FrameSummary& f) {
    // Whether `f.*member` compiles decides the branch: a pointer to a FrameSummary member applies
    // to the frame itself, any other is applied to its header. A table row therefore names only
    // the member, and the value is widened to 64 bits either way.
    if constexpr (requires { f.*member; }) {
        return f.*member;
    } else {
        return f.header.*member;
    }
}

// The member is a template argument, not a function parameter, so the lambdas capture nothing and
// convert to the plain function pointers that FrameField holds. Cell and JSON value read the same
// member and cannot drift apart.
template <auto member>
constexpr FrameField NumberField(std::string_view name, std::size_t width) {
    return {name,
            {name, width, false,
             [](const FrameSummary& f, std::string& out) {
                 return AppendCellNumber(out, NumberOf<member>(f));
             }},
            [](const FrameSummary& f) { return Json(NumberOf<member>(f)); }};
}

// A field of words, left-aligned in the text table.
constexpr FrameField TextField(std::string_view name, std::size_t width, CellText cell,
                               nlohmann::ordered_json (*json)(const FrameSummary&)) {
    return {name, {name, width, true, cell}, json};
}

bool AppendTime(const FrameSummary& f, std::string& out) {
    AppendIsoUtc(f.time, out);
    return true;
}

bool AppendEncrypted(const FrameSummary& f, std::string& out) {
    return AppendYesNo(out, f.header.Encrypted());
}

bool AppendUserData(const FrameSummary& f, std::string& out) {
    out += ReadabilityName(f.readability);
    return true;
}

bool AppendKeyFrame(const FrameSummary& f, std::string& out) {
    // Without NAL data the && stops before anything is appended and the cell counts as not told; a
    // frame that is no key frame still returns true, with "no" as its text.
    return f.nals && AppendYesNo(out, f.nals->keyFrame);
}

// 'I', 'P' or 'B'; not told when a slice's type is not known.
bool AppendPictureType(const FrameSummary& f, std::string& out) {
    if (!f.nals || f.nals->pictureType == 0) return false;
    out += f.nals->pictureType;
    return true;
}

Json PictureTypeJson(const FrameSummary& f) {
    if (!f.nals || f.nals->pictureType == 0) return nullptr;
    // Made a string of one character because the JSON library would store a bare char as a number.
    return std::string(1, f.nals->pictureType);
}

// H.265 only: "-" for H.264.
bool AppendTemporalId(const FrameSummary& f, std::string& out) {
    if (!f.nals) return false;
    // NAL data without a temporal id is a known answer, "-" with true, unlike missing NAL data,
    // which returns false. TemporalIdJson gives null for both.
    if (!f.nals->temporalId) {
        out += '-';
        return true;
    }
    return AppendCellNumber(out, std::uint64_t{*f.nals->temporalId});
}

Json TemporalIdJson(const FrameSummary& f) {
    return f.nals && f.nals->temporalId ? Json(*f.nals->temporalId) : Json(nullptr);
}

bool AppendNalTypes(const FrameSummary& f, std::string& out) {
    if (!f.nals) return false;
    AppendNalTypeList(f.nals->types, out);
    return true;
}

// Names must be unique, since Column and FieldNamed both stop at the first match. Moving a row
// changes the order of the JSON members and of the CSV's default columns.
constexpr FrameField kFields[] = {
    NumberField<&FrameSummary::index>("index", 5),
    NumberField<&FrameSummary::offset>("offset", 10),
    NumberField<&FrameHeader::frameLen>("frame_len", 9),
    NumberField<&FrameHeader::frameType>("frame_type", 4),
    NumberField<&FrameHeader::frameId>("frame_id", 10),
    TextField("time", 20, AppendTime, [](const FrameSummary& f) { return Json(IsoUtc(f.time)); }),
    NumberField<&FrameSummary::time>("seconds", 10),
    NumberField<&FrameHeader::absTime>("header_seconds", 14),
    NumberField<&FrameHeader::dataLen>("data_len", 8),
    NumberField<&FrameHeader::blockNumA>("block_num_a", 11),
    NumberField<&FrameHeader::blockNumB>("block_num_b", 11),
    NumberField<&FrameHeader::blockSize>("block_size", 10),
    NumberField<&FrameHeader::flags>("flags", 5),
    TextField("encrypted", 9, AppendEncrypted,
              [](const FrameSummary& f) { return Json(f.header.Encrypted()); }),
    TextField("user_data", 10, AppendUserData,
              [](const FrameSummary& f) { return Json(ReadabilityName(f.readability)); }),
    TextField("items", 16, AppendItems, ItemsJson),
    TextField(
        "key_frame", 3, AppendKeyFrame,
        [](const FrameSummary& f) { return f.nals ? Json(f.nals->keyFrame) : Json(nullptr); }),
    TextField("pict_type", 4, AppendPictureType, PictureTypeJson),
    TextField("temporal_id", 3, AppendTemporalId, TemporalIdJson),
    TextField("nal_types", 9, AppendNalTypes,
              [](const FrameSummary& f) { return f.nals ? Json(f.nals->types) : Json(nullptr); }),
};

// A field's column under a heading of its own; no cell when there is no
// such field, which the check below refuses.
constexpr FrameColumn Column(std::string_view name, std::string_view heading) {
    for (const FrameField& field : kFields) {
        if (field.name == name)
            return {heading, field.column.width, field.column.alignLeft, field.column.cell};
    }
    return {};
}

// Short headings suit the narrow columns: "frame_type" stands under "type" in a width of 4. The
// "blocks" entry is written out in full because Column could not find it among the fields.
constexpr FrameColumn kDefaultColumns[] = {
    Column("index", "frame"),
    Column("offset", "offset"),
    Column("frame_type", "type"),
    Column("frame_id", "frame_id"),
    Column("time", "time"),
    Column("data_len", "data_len"),
    {"blocks", 7, false, AppendBlocks},
    Column("encrypted", "encrypted"),
    Column("key_frame", "key"),
    Column("pict_type", "pict"),
    Column("temporal_id", "tid"),
    Column("items", "items"),
    Column("nal_types", "nal_types"),
};
// Column returns a null cell for a misspelt name; this turns that into a build error instead of a
// call through a null pointer while printing.
static_assert(std::ranges::all_of(kDefaultColumns,
                                  [](const FrameColumn& c) { return c.cell != nullptr; }),
              "every default column names a field");

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Needed before the substr below, which throws when its start lies past the end. For " time "
    // the first and last positions are 1 and 4, so 4 characters are kept. The result is a view
    // into `text`.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The match is exact, case included; null when no row has the name.
const FrameField* FieldNamed(std::string_view name) {
    for (const FrameField& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

}  // namespace

std::span<const FrameField> FrameFields() { return kFields; }

std::vector<const FrameField*> AllFrameFields() {
    std::vector<const FrameField*> all;
    for (const FrameField& field : kFields) all.push_back(&field);
    return all;
}

std::span<const FrameColumn> DefaultFrameColumns() { return kDefaultColumns; }

std::string FrameFieldNames() {
    std::string names;
    for (const FrameField& field : kFields) {
        if (!names.empty()) names += ", ";
        names += field.name;
    }
    return names;
}

std::string ChooseFrameFields(std::string_view list, std::vector<const FrameField*>& chosen) {
    chosen.clear();
    std::size_t start = 0;
    // The test is <= so that an empty last piece is seen too: in "time," the second round starts
    // at 5, the size of the list, and reports a missing name. An empty list fails the same way,
    // while "time" moves start to 5, past its size of 4, and ends.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view name = Trimmed(list.substr(start, end - start));
        start = end + 1;
        const FrameField* field = FieldNamed(name);
        // Tested before the null check because an empty name finds no field either and would get
        // the wrong message.
        if (name.empty()) return "a field name is missing; the fields are " + FrameFieldNames();
        if (field == nullptr) {
            return std::string(name) + " is not a field; the fields are " + FrameFieldNames();
        }
        for (const FrameField* earlier : chosen) {
            // Comparing addresses is enough, as each name leads to one row of the table. On this
            // and the other errors `chosen` keeps the fields read so far, so use it only when the
            // returned text is empty.
            if (earlier == field) return std::string(name) + " is named twice";
        }
        chosen.push_back(field);
    }
    return {};
}

}  // namespace fstool
