/*
 * tcl_tk.h: Tcl's and Tk's declarations together with the platform's
 * services (win.h), in the order each system wants them, and the one
 * service that joins the two: thread messages that wake Tcl's event loop.
 *
 * Windows: Tk's header comes first; it sets up the Windows declarations
 * it needs itself, and <windows.h> follows.  POSIX hosts: Tk's header
 * brings X11's, whose macros (None, Status, Bool, True, False, ...) would
 * rewrite names in the emulation's declarations, so it comes last.
 */
#ifndef KOVRA_PLATFORM_TCL_TK_H
#define KOVRA_PLATFORM_TCL_TK_H

#include <tcl.h>

#ifdef _WIN32
#include <tk.h>
#include "platform/win.h"
#else
#include "platform/win.h"
#include <tk.h>
#endif

/*
 * Lets the thread messages posted to the calling thread, which runs a Tcl
 * event loop, wake that loop: its Tcl_DoOneEvent returns, and the
 * messages are taken.  Windows: Tcl's notifier wakes on thread messages
 * by itself, so there is nothing to do.  POSIX hosts: a wake-up hook of
 * the emulation (posix/gui_tcl_wake.cpp, in kv_gui).
 */
#ifdef _WIN32
inline void os_wake_tcl_on_thread_messages() {}
#else
void os_wake_tcl_on_thread_messages();
#endif

#endif
