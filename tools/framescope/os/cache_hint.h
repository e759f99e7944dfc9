// Asks the processor to bring memory into its cache before it is read: a
// hint, which changes no result. Nothing where the compiler has no way to
// say it.
#pragma once

namespace fstool::platform {

inline void PrefetchForReading(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 0, 3);
#else
    (void)address;
#endif
}

}  // namespace fstool::platform
