/* Loads framescope.dll at run time, as a Windows client does, and resolves
 * every export by plain name and by ordinal. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "framescope.h"

/* GetProcAddress returns an address without the real signature, so the calling convention has to
   be part of this type; the compiler cannot check it against the library. */
typedef int32_t(FS_CALL* DecryptFn)(uint8_t*, int32_t, const uint8_t*, int32_t);

static int failures = 0;

static void expect(const char* what, int ok) {
    if (!ok) {
        printf("FAIL %s\n", what);
        ++failures;
    }
}

int main(void) {
    static const struct {
        const char* name;
        WORD ordinal;
    } exports[] = {{"SA_DecryptOneFrame", 1},
                   {"SA_GetStreamInfo", 2},
                   {"SA_GetUserDataInfo", 3},
                   {"SA_GetUserDataInfoEx", 4}};
    HMODULE dll = LoadLibraryA("framescope.dll");
    if (dll == NULL) {
        printf("FAIL LoadLibrary: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
        FARPROC byName = GetProcAddress(dll, exports[i].name);
        /* An ordinal is passed in the low word of the name pointer with the rest zero, hence the
           widening through ULONG_PTR. */
        FARPROC byOrdinal = GetProcAddress(dll, (LPCSTR)(ULONG_PTR)exports[i].ordinal);
        expect(exports[i].name, byName != NULL);
        /* Two null results would compare equal here, which is why presence is checked separately
           first. */
        expect("ordinal resolves to the same function", byName == byOrdinal);
    }
    /* Only the plain names are exported. */
    expect("no decorated export", GetProcAddress(dll, "SA_DecryptOneFrame@16") == NULL);
    /* On 32-bit x86, stdcall decoration ends in the argument bytes: four arguments of 4 bytes give
       @16. */
    expect("no underscored export", GetProcAddress(dll, "_SA_DecryptOneFrame@16") == NULL);

    {
        DecryptFn decrypt;
        uint8_t frame[96];
        const uint8_t key[3] = {'k', 'e', 'y'};
        FARPROC proc = GetProcAddress(dll, (LPCSTR)(ULONG_PTR)1);
        /* Copying the bytes moves the address into the typed pointer without a cast between
           function pointer types. */
        memcpy(&decrypt, &proc, sizeof decrypt);
        memset(frame, 0, sizeof frame);
        /* Low bytes of little-endian fields: frame length 96, and below it data length 64, which
           is 96 less the 32-byte header. */
        frame[4] = 96;
        frame[20] = 64;
        expect("plain frame gives -3", decrypt(frame, 96, key, 3) == SA_DECRYPT_ERR_NOT_ENCRYPTED);
        expect("null frame gives -101", decrypt(NULL, 96, key, 3) == SA_ERR_NULL_ARGUMENT);
        /* Only this byte changes, and the same call moves from -3 to -4: the frame now counts as
           encrypted. */
        frame[30] = 2;
        expect("wrong key gives -4", decrypt(frame, 96, key, 3) == SA_DECRYPT_ERR_FAILED);
    }
    expect("FreeLibrary", FreeLibrary(dll) != 0);
    if (failures == 0) printf("dynamic load client: ok\n");
    return failures == 0 ? 0 : 1;
}
