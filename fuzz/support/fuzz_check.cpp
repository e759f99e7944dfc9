/*
 * Ends a failed FUZZ_CHECK with one stderr line, then SIGABRT.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

void FailCheck(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport
