/*
 * gui_tcl_wake.cpp: thread messages that wake a Tcl event loop, on a
 * POSIX host.
 *
 * On Windows a thread message posted to the thread that runs Tcl's
 * notifier wakes it by itself.  The emulation only queues thread messages
 * (thread_message.cpp), so the thread registers a wake-up hook: run on
 * the posting thread, it queues a Tcl event for the loop's thread and
 * alerts that thread, so that its Tcl_DoOneEvent returns.  The Tcl event
 * takes the queued thread messages, which carry nothing beyond the
 * wake-up.  One Tcl event at a time is outstanding, so a burst of posted
 * messages cannot flood Tcl's queue.
 */
#include "platform/tcl_tk.h"

#include <atomic>

namespace {

/* True while a wake-up event is queued for the loop's thread. */
std::atomic<bool> WakePending{false};

/* Runs on the loop's thread: takes the thread messages. */
int WakeEventProc(Tcl_Event *, int flags)
{
    if ((flags & TCL_WINDOW_EVENTS) == 0)
        return 0; /* a thread message is a window-system event */
    /* Cleared first: a message posted after this point queues a new event. */
    WakePending.store(false);
    while (kv_take_thread_message(nullptr, nullptr, nullptr)) {
    }
    return 1;
}

/* Runs on the posting thread, for every message posted to the loop's thread. */
void WakeTcl(void *data)
{
    Tcl_ThreadId thread = static_cast<Tcl_ThreadId>(data);
    if (!WakePending.exchange(true)) {
        Tcl_Event *event = reinterpret_cast<Tcl_Event *>(Tcl_Alloc(sizeof(Tcl_Event)));
        event->proc = WakeEventProc;
        event->nextPtr = nullptr;
        Tcl_ThreadQueueEvent(thread, event, TCL_QUEUE_TAIL);
    }
    Tcl_ThreadAlert(thread);
}

} // namespace

void os_wake_tcl_on_thread_messages()
{
    WakePending.store(false);
    kv_set_wake_hook(WakeTcl, static_cast<void *>(Tcl_GetCurrentThread()));
}
