/*
 * framescope_platform.h - the thin platform layer of the public interface.
 *
 * Everything compiler- or platform-specific that the public header needs lives
 * here: the calling convention of the exports and of the notification callback,
 * the export/import attribute, and a static assertion that works in every C
 * and C++ standard.
 */
#ifndef FRAMESCOPE_PLATFORM_H
#define FRAMESCOPE_PLATFORM_H

#include <stdint.h>

/* FS_STDCALL / FS_CDECL: a fixed convention on 32-bit x86, whatever the
 * compiler's default; nothing on other targets. */
#if defined(_WIN32) && !defined(_WIN64)
#define FS_STDCALL __stdcall
#define FS_CDECL __cdecl
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define FS_STDCALL __attribute__((stdcall))
#define FS_CDECL __attribute__((cdecl))
#else
#define FS_STDCALL
#define FS_CDECL
#endif

/* FS_CALL: the convention of every exported function and of the callback.
 * On 32-bit x86 (Windows and Linux) it is stdcall: arguments pushed right to
 * left, removed by the callee. On other targets the platform's C convention. */
#define FS_CALL FS_STDCALL

/* FS_VISIBLE: default symbol visibility on ELF targets (nothing on Windows,
 * where module-definition files choose the exports). */
#if !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define FS_VISIBLE __attribute__((visibility("default")))
#else
#define FS_VISIBLE
#endif

/* FS_PRINTF_FORMAT(f, a): the function takes a printf format in argument f
 * (counted from 1) and its values from argument a on, so that the compiler
 * checks every caller's format and values. MinGW's C++ runtime always uses
 * MinGW's own C99 printf (%zu, %lld), which GCC calls gnu_printf; its plain
 * "printf" would mean the system's older one. */
#if defined(__MINGW32__) && defined(__cplusplus) && defined(__GNUC__) && !defined(__clang__)
#define FS_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__) || defined(__clang__)
#define FS_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define FS_PRINTF_FORMAT(f, a)
#endif

/* FS_API: marks the exported functions.
 * - Windows, building the DLL: nothing. The module-definition file exports the
 *   four functions by plain name with fixed ordinals; a dllexport here would
 *   export the decorated names as well.
 * - Windows, client: dllimport.
 * - Windows, the static library (FRAMESCOPE_STATIC, which its CMake and
 *   pkg-config entries define for their clients): nothing.
 * - ELF: default visibility (the library builds with everything else hidden). */
#if defined(_WIN32)
#if defined(FRAMESCOPE_BUILDING) || defined(FRAMESCOPE_STATIC)
#define FS_API
#else
#define FS_API __declspec(dllimport)
#endif
#else
#define FS_API FS_VISIBLE
#endif

/* FS_STATIC_ASSERT(cond, name): compile-time check in every C (C89 on) and
 * C++ (C++98 on): the language's own assertion where it has one, else a
 * type that cannot exist when the condition is false. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define FS_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define FS_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define FS_STATIC_ASSERT(cond, name) typedef char fs_static_assert_##name[(cond) ? 1 : -1]
#endif

/* FS_ILP32: the 32-bit interface (pointers 4 bytes wide), whose record layout
 * is the documented binary layout. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define FS_ILP32 1
#else
#define FS_ILP32 0
#endif

#endif /* FRAMESCOPE_PLATFORM_H */
