/* Entry point of the MSVC-convention client, which links no C runtime: the
 * process's exit status is what the entry point returns (0, or the number of
 * the first failed check). The compiler may call memset and memcpy even in a
 * freestanding program, so they are defined here. */
#include <stddef.h>

#include "sdk_client.h"

void* memset(void* to, int value, size_t count);
void* memcpy(void* to, const void* from, size_t count);

void* memset(void* to, int value, size_t count) {
    volatile unsigned char* out = (volatile unsigned char*)to;
    while (count-- > 0) *out++ = (unsigned char)value;
    return to;
}

void* memcpy(void* to, const void* from, size_t count) {
    volatile unsigned char* out = (volatile unsigned char*)to;
    const unsigned char* in = (const unsigned char*)from;
    while (count-- > 0) *out++ = *in++;
    return to;
}

int sdk_client_entry(void) { return sdk_client_checks(); }
