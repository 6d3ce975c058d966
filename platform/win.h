/*
 * win.h: the Windows kernel and user services that the programs call.
 *
 * On Windows this is <windows.h> itself.  On POSIX hosts it declares our
 * own small emulation of the calls that the programs and their tests
 * make, with the same names and parameter lists, and nothing more:
 * platform/posix/ implements them.  The kernel services (win_kernel.h,
 * win_thread.h) are in kv_platform and need no display; the user-interface
 * services (win_gui.h) are in kv_gui, on X11.
 */
#ifndef KOVRA_PLATFORM_WIN_H
#define KOVRA_PLATFORM_WIN_H

#ifdef _WIN32
#include <windows.h>
#else
#include "posix/win_types.h"
#include "posix/win_kernel.h"
#include "posix/win_thread.h"
#include "posix/win_gui.h"
#endif

#endif
