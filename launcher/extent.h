/*
 * extent.h: the launcher's utility unit.
 *
 * Start-up (command-line splitting, Tcl/Tk initialisation, the fatal
 * report), the Tcl commands GuiInit and GuiGetOEMCP with the window icon,
 * and the thread, event and pipe utilities offered to code built with the
 * launcher.  Failures are reported by throwing a pointer to a constant,
 * NUL-terminated text.
 */
#ifndef KOVRA_LAUNCHER_EXTENT_H
#define KOVRA_LAUNCHER_EXTENT_H

#include <atomic>

#include "platform/tcl_tk.h"

/* ---- Waits ------------------------------------------------------------ */

/*
 * The launcher's waits, in milliseconds: how long SetIcon waits for Tk to
 * give the main window its frame, how long WaitEndThread waits for a
 * thread to end, how often a reader of an empty pipe looks again although
 * no write signalled it, and how long a writer to a full pipe sleeps
 * before it looks again.
 */
constexpr DWORD ICON_FRAME_WAIT_MS = 5000;
constexpr DWORD THREAD_END_WAIT_MS = 5000;
constexpr DWORD PIPE_READ_RECHECK_MS = 250;
constexpr DWORD PIPE_WRITE_RETRY_MS = 10;

/* ---- Start-up --------------------------------------------------------- */

/* Splits line into words; throws "error: strdup", "error: realloc". */
void cmd2argv(char *line, int *argc, char ***argv);
/* Tk's application initialisation: Tcl, Tk and the two commands. */
int TclInit(Tcl_Interp *interp);
/* Beeps, shows the message in a "Fatal Error" box, exits with code 1. */
[[noreturn]] void Panic(const char *format, ...);

/* ---- Tcl commands and the window icon --------------------------------- */

int GuiInit(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]);
int GuiGetOEMCP(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]);
void SetIcon(Tcl_Interp *interp, const char *path, const char *icon);
void CreateConsole(Tcl_Interp *interp);

/* ---- Threads, events and pipes ---------------------------------------- */

/* A byte ring with one writing and one reading thread, and no lock. */
struct PIPE {
    std::atomic<int> ReadIndex;  /* next byte to read; written by the reader */
    std::atomic<int> WriteIndex; /* next byte to write; written by the writer */
    HANDLE Event;                /* auto-reset, signalled after each write */
    int Size;                    /* bytes in Data; holds at most Size - 1 */
    char *Data;
};

extern DWORD IdMainThread;
extern CRITICAL_SECTION CSection;

void CreateThread(void (*routine)(void *), void *text, void **handle);
void WaitEndThread(void *handle);
void CreateNotifier();
void Notify();
void DeleteNotifier();
void *CreateEventA();
void DeleteEvent(void *event);
int WaitForEvent(void *event, unsigned ms);
PIPE *CreatePipe(int size);
void DeletePipe(PIPE *pipe);
bool EmptyPipe(PIPE *pipe);
bool FullPipe(PIPE *pipe);
void ReadPipe(PIPE *pipe, char *dst, int len);
void WritePipe(PIPE *pipe, const char *src, int len);
void FlushPipe(PIPE *pipe);

#endif
