/* display.cpp: a private Xvfb display and waiting for windows. */
#include "display.h"

#include "processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs one private Xvfb server per process and finds windows on it by title. start_xvfb forks the
// server, reads the display number it writes into a pipe, and keeps the child's pid and the ":N"
// name in the two file-scope variables below. stop_xvfb, registered with atexit after the first
// successful start, kills and reaps that child and clears both variables, so a later start_xvfb
// launches a fresh server. wait_for_window polls the window tree every 50 ms under a server grab,
// matching WM_NAME or _NET_WM_NAME and requiring the window to be viewable.
static pid_t xvfb_pid = -1;
static std::string xvfb_display;

std::string start_xvfb()
{
    // A second call hands back the running server's name instead of starting another.
    if (!xvfb_display.empty())
        return xvfb_display;
    if (!have_program("Xvfb"))
        return "";
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t parent = getpid();
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
        /* The server dies with the test, even when the test crashes or is
         * killed, so that no run leaves a server behind. */
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever arrive, so the
        // child gives up rather than outlive it.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        int n = open("/dev/null", O_RDWR);
        dup2(n, 0);
        dup2(n, 1);
        dup2(n, 2);
        std::string fd = std::to_string(fds[1]);
        /* -displayfd: the server picks a free display and writes its number. */
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", (char *)nullptr);
        _exit(127);
    }
    // Closing the parent's write end lets the read below see end of file if the server exits, or
    // exec fails, without writing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // No number means the server did not start; stop_xvfb reaps the child and resets the pid.
    if (number.empty()) {
        stop_xvfb();
        return "";
    }
    static bool registered = false;
    if (!registered) {
        /* Normal ends of the process, exit() included, stop the server too. */
        atexit(stop_xvfb);
        registered = true;
    }
    xvfb_display = ":" + number;
    return xvfb_display;
}

bool gui_tests_skipped()
{
    const char *skip = getenv("KV_SKIP_GUI");
    // For example "1" or "yes" skips the GUI tests, while unset, "" and "0" run them.
    return skip && *skip && strcmp(skip, "0") != 0;
}

void stop_xvfb()
{
    // waitpid after the signal reaps the child, so no zombie is left and the server is gone before
    // a restart.
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
    xvfb_pid = -1;
    xvfb_display.clear();
}

namespace {

/* Windows come and go while the tree is read; such errors mean "not this one". */
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

bool titled(Display *d, Window w, const std::string &title)
{
    bool match = false;
    char *name = nullptr;
    // WM_NAME is tried first; only if it does not match is _NET_WM_NAME read, as UTF8_STRING up to
    // 1024 longs, and compared over its n bytes.
    if (XFetchName(d, w, &name) && name)
        match = title == name;
    if (name)
        XFree(name);
    if (!match) {
        Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after,
                               &data) == Success && data && format == 8)
            match = title == std::string(reinterpret_cast<char *>(data), n);
        if (data)
            XFree(data);
    }
    if (!match)
        return false;
    XWindowAttributes a;
    // A window with the right title that is unmapped or not viewable does not count.
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool find_titled(Display *d, Window w, const std::string &title)
{
    if (titled(d, w, title))
        return true;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A window that vanished during the walk fails here, and its subtree is skipped.
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return false;
    // The children are copied before XFree so the recursion never reads the freed list.
    std::vector<Window> kids(children, children + count);
    if (children)
        XFree(children);
    for (Window k : kids)
        if (find_titled(d, k, title))
            return true;
    return false;
}

} // namespace

bool wait_for_window(const std::string &display, const std::string &title, double timeout_s)
{
    Display *d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    // Errors from windows destroyed mid-walk go to the quiet handler instead of Xlib's default,
    // which would end the process.
    XErrorHandler old = XSetErrorHandler(ignore_x_error);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    bool seen = false;
    for (;;) {
        XGrabServer(d); /* a still tree while it is read */
        seen = find_titled(d, DefaultRootWindow(d), title);
        XUngrabServer(d);
        // XSync sends the ungrab at once, so the server is not left grabbed during the sleep.
        XSync(d, False);
        // The deadline is checked only after a full search, so a timeout of 0 still searches once.
        if (seen || std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return seen;
}
