/*
 * extent_thread.cpp: the launcher's thread, event and pipe utilities.
 *
 * Threads that work beside the Tcl event loop are started and awaited
 * here, the event-loop thread is woken with Notify, and bytes pass from
 * one thread to another through PIPE, a ring with one writer, one reader
 * and no lock.  Failures throw a constant text.
 *
 * Waking the event loop: Notify posts the thread message WM_TIMER to the
 * thread that called CreateNotifier, whose Tcl event loop the message
 * wakes (on POSIX hosts through the platform layer's wake-up hook,
 * os_wake_tcl_on_thread_messages).  A burst of Notify calls wakes the
 * loop once, not once per call.
 */
#include "launcher/extent.h"

#include "platform/crt.h"

#include <cstdlib>
#include <cstring>
#include <new>

DWORD IdMainThread = 0;
CRITICAL_SECTION CSection;

/* ---- Threads ---------------------------------------------------------- */

namespace {

/* What the started thread needs: the routine and its own copy of the text. */
struct ThreadStart {
    void (*Routine)(void *);
    char *Text;
};

DWORD WINAPI RunThread(LPVOID arg)
{
    ThreadStart start = *static_cast<ThreadStart *>(arg);
    free(arg);
    start.Routine(start.Text);
    return 0;
}

} // namespace

/*
 * The copy of text belongs to the routine (which frees it).  When the
 * thread cannot be started, nothing is kept and the stored handle is
 * null.  A null text is handed over as null.
 */
void CreateThread(void (*routine)(void *), void *text, void **handle)
{
    *handle = nullptr;
    ThreadStart *start = static_cast<ThreadStart *>(malloc(sizeof(ThreadStart)));
    if (start == nullptr)
        return;
    start->Routine = routine;
    start->Text = nullptr;
    if (text != nullptr) {
        start->Text = _strdup(static_cast<const char *>(text));
        if (start->Text == nullptr) {
            free(start);
            return;
        }
    }
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        free(start->Text);
        free(start);
        return;
    }
    *handle = thread;
}

void WaitEndThread(void *handle)
{
    if (WaitForSingleObject(handle, THREAD_END_WAIT_MS) != WAIT_OBJECT_0)
        throw "error: can't terminate";
}

/* ---- Waking the event-loop thread ------------------------------------- */

void CreateNotifier()
{
    os_wake_tcl_on_thread_messages();
    IdMainThread = GetCurrentThreadId();
}

void Notify()
{
    PostThreadMessageA(IdMainThread, WM_TIMER, 0, 0);
}

void DeleteNotifier()
{
}

/* ---- Events ----------------------------------------------------------- */

void *CreateEventA()
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr)
        throw "error: can't create event";
    return event;
}

void DeleteEvent(void *event)
{
    CloseHandle(event);
}

int WaitForEvent(void *event, unsigned ms)
{
    return WaitForSingleObject(event, ms) == WAIT_TIMEOUT ? 0 : 1;
}

/* ---- Pipes ------------------------------------------------------------ */

/*
 * A ring of size bytes holds size - 1 of them, so a size of 1 could never
 * take a byte and its writer would wait for ever: it is refused as a size
 * of 0 is.  A pipe whose event or storage cannot be made is released
 * before the failure is thrown.
 */
PIPE *CreatePipe(int size)
{
    if (size <= 1)
        throw "error: CreatePipe";
    PIPE *pipe = new (std::nothrow) PIPE;
    if (pipe == nullptr)
        throw "error: CreatePipe";
    pipe->Size = size;
    pipe->Event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (pipe->Event == nullptr) {
        delete pipe;
        throw "error: can't create event";
    }
    pipe->Data = static_cast<char *>(malloc((size_t)size));
    if (pipe->Data == nullptr) {
        CloseHandle(pipe->Event);
        delete pipe;
        throw "error: CreatePipe";
    }
    pipe->ReadIndex.store(0);
    pipe->WriteIndex.store(0);
    return pipe;
}

void DeletePipe(PIPE *pipe)
{
    if (pipe == nullptr)
        return;
    CloseHandle(pipe->Event);
    free(pipe->Data);
    delete pipe;
}

/*
 * Each side owns one index: it reads its own relaxed and publishes it
 * with release once the byte is stored (writer) or taken (reader); the
 * other side's index is read with acquire, so the byte it guards is seen.
 */
bool EmptyPipe(PIPE *pipe)
{
    return pipe->ReadIndex.load(std::memory_order_relaxed) ==
           pipe->WriteIndex.load(std::memory_order_acquire);
}

bool FullPipe(PIPE *pipe)
{
    int next = (pipe->WriteIndex.load(std::memory_order_relaxed) + 1) % pipe->Size;
    return next == pipe->ReadIndex.load(std::memory_order_acquire);
}

void ReadPipe(PIPE *pipe, char *dst, int len)
{
    for (int i = 0; i < len; i++) {
        while (EmptyPipe(pipe))
            WaitForSingleObject(pipe->Event, PIPE_READ_RECHECK_MS);
        int at = pipe->ReadIndex.load(std::memory_order_relaxed);
        dst[i] = pipe->Data[at];
        pipe->ReadIndex.store((at + 1) % pipe->Size, std::memory_order_release);
    }
}

/*
 * The event is signalled once the call has written.  A call that finds the
 * pipe full after writing part of its bytes signals before it waits too:
 * the reader may be waiting for exactly those bytes, and without the
 * signal both would stall until the reader's look-again (PIPE_READ_RECHECK_MS).
 */
void WritePipe(PIPE *pipe, const char *src, int len)
{
    bool unsignalled = false;
    for (int i = 0; i < len; i++) {
        while (FullPipe(pipe)) {
            if (unsignalled) {
                SetEvent(pipe->Event);
                unsignalled = false;
            }
            Sleep(PIPE_WRITE_RETRY_MS);
        }
        int at = pipe->WriteIndex.load(std::memory_order_relaxed);
        pipe->Data[at] = src[i];
        pipe->WriteIndex.store((at + 1) % pipe->Size, std::memory_order_release);
        unsignalled = true;
    }
    SetEvent(pipe->Event);
}

/* Used by the reader: every byte written so far counts as taken. */
void FlushPipe(PIPE *pipe)
{
    pipe->ReadIndex.store(pipe->WriteIndex.load(std::memory_order_acquire),
                          std::memory_order_release);
}
