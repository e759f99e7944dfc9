// Expectations of the fuzz targets. A broken one is a finding: it is printed
// and the process aborts, so that libFuzzer keeps the input and a replay of
// that input fails.
#pragma once

#define FUZZ_CHECK(condition)                                         \
    do {                                                              \
        if (!(condition)) {                                           \
            ::fuzzsupport::FailCheck(#condition, __FILE__, __LINE__); \
        }                                                             \
    } while (false)

namespace fuzzsupport {

[[noreturn]] void FailCheck(const char* condition, const char* file, int line);

}  // namespace fuzzsupport
