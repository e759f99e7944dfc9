// The library's entry point. There is nothing to set up or tear down: the
// cipher tables are constant data, so every reason is answered with success.
#include "framescope.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
