/*
 * win_kernel.h: the kernel services of the POSIX emulation: the process
 * (its command line, its end), the executable as a module, the tick count
 * and the OEM code page.  They need no display: a program that does not
 * link the user-interface library (kv_gui) has them through kv_platform.
 */
#ifndef KOVRA_PLATFORM_POSIX_WIN_KERNEL_H
#define KOVRA_PLATFORM_POSIX_WIN_KERNEL_H

#include "win_types.h"

/* The program's command line, rebuilt from the words kv_save_args saved. */
LPSTR GetCommandLineA(void);
/* Saves the process's arguments; called by the program entry first. */
void kv_save_args(int argc, char **argv);

/* Flushes the standard streams and ends the process with code. */
[[noreturn]] void ExitProcess(UINT code);

/* The executable itself for a null name; other modules are not known. */
HMODULE GetModuleHandleA(LPCSTR name);
/*
 * The full path of the running executable (module must be null) in
 * filename, at most size - 1 characters and a NUL.  Returns the length
 * copied, size when the path had to be cut, or 0 on failure.
 */
DWORD GetModuleFileNameA(HMODULE module, LPSTR filename, DWORD size);

/* Milliseconds since start-up, as a 32-bit count that wraps. */
DWORD GetTickCount(void);
/*
 * Tests: the tick count reads "to" now and goes on from there (a wrap is
 * near).  Timed waits (WaitForSingleObject) measure their time on it, so
 * a test that moves it forward ends them sooner.
 */
void kv_shift_tick_count(DWORD to);

/* The OEM code page of the user's language (LC_ALL, LC_CTYPE, LANG). */
UINT GetOEMCP(void);
/* The OEM code page of a locale name such as "de_DE.UTF-8"; 437 if unknown. */
UINT kv_oem_code_page(const char *locale);

#endif
