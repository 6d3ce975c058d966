/* win_types.h: the basic Windows types and constants of the POSIX emulation. */
#ifndef KOVRA_PLATFORM_POSIX_WIN_TYPES_H
#define KOVRA_PLATFORM_POSIX_WIN_TYPES_H

#include <cstdint>

#define WINAPI

/* BOOL is a plain int, so a call may return any nonzero value for success and callers should test
   it against FALSE rather than compare with TRUE. */
typedef int BOOL;
/* DWORD is exactly 32 bits on every host, so GetTickCount's count wraps at the same point as on
   Windows. */
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;

typedef void *HANDLE;
/* Each handle kind points to its own incomplete struct, so passing an HICON where an HWND is
   wanted fails to compile. */
typedef struct kv_hwnd *HWND;
typedef struct kv_hicon *HICON;
typedef struct kv_hinstance *HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#endif
