/*
 * display.h: a private X display for tests (an Xvfb server that ends with
 * the test process, however that ends) and waiting for a window to show.
 */
#ifndef KOVRA_TESTS_SUPPORT_DISPLAY_H
#define KOVRA_TESTS_SUPPORT_DISPLAY_H

#include <string>

/* Starts Xvfb on a free display, once per process: its name (":N"), or ""
 * if Xvfb is not installed or fails to start. */
std::string start_xvfb();

/*
 * Whether the GUI tests are to be skipped: only when the environment
 * variable KV_SKIP_GUI is set to something other than "" or "0" (CI never
 * sets it).  Otherwise a missing or failing Xvfb, or a missing tool of
 * the GUI tests, fails them.
 */
bool gui_tests_skipped();
/* Stops the server that start_xvfb started, if any. */
void stop_xvfb();

/* Waits up to timeout_s for a viewable window titled exactly title on
 * display; whether one showed. */
bool wait_for_window(const std::string &display, const std::string &title, double timeout_s);

#endif
