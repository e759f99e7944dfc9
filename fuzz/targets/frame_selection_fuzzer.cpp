// Fuzz target of the tool's readers of --frames, --time and times: the
// input is the text of one option, tried as each. A selection read must
// hold together and select what it says; a time read must print back as
// the same instant; anything else must be a UsageError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/errors.h"
#include "fuzz_check.h"
#include "output/time_format.h"
#include "reading/frame_selection.h"

namespace {

void Frames(std::string_view text) {
    fstool::FrameSelection s;
    try {
        fstool::ParseFrames(text, s);
    } catch (const fstool::UsageError&) {
        return;
    }
    FUZZ_CHECK(s.first < (std::uint64_t{1} << 63));
    FUZZ_CHECK(!s.end || *s.end > s.first);
    FUZZ_CHECK(s.Selects(s.first, 0));
    FUZZ_CHECK(s.first == 0 || !s.Selects(s.first - 1, 0));
    if (s.end) {
        FUZZ_CHECK(s.Selects(*s.end - 1, 0) && !s.Selects(*s.end, 0) && s.EndsBefore(*s.end));
    }
    FUZZ_CHECK(s.OneFrame() == (text.find(':') == text.npos));
}

void Times(std::string_view text) {
    fstool::FrameSelection s;
    try {
        fstool::ParseTimeRange(text, s);
    } catch (const fstool::UsageError&) {
        return;
    }
    FUZZ_CHECK(s.from || s.to);
    FUZZ_CHECK(!s.from || !s.to || *s.from < *s.to);
    if (s.from) FUZZ_CHECK(s.Selects(0, *s.from) && (*s.from == 0 || !s.Selects(0, *s.from - 1)));
    if (s.to) FUZZ_CHECK(!s.Selects(0, *s.to) && !s.EndsBefore(UINT64_MAX));
}

void Time(std::string_view text) {
    const auto seconds = fstool::ParseUtc(text);
    if (!seconds) return;
    const std::string printed = fstool::IsoUtc(*seconds);
    FUZZ_CHECK(fstool::ParseUtc(printed) == seconds);
    if (text.size() == 20 && text[10] == 'T') FUZZ_CHECK(printed == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Frames(text);
    Times(text);
    Time(text);
    return 0;
}
