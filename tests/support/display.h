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
/* Stops the server that start_xvfb started, if any. */
void stop_xvfb();

/* Waits up to timeout_s for a viewable window titled exactly title on
 * display; whether one showed. */
bool wait_for_window(const std::string &display, const std::string &title, double timeout_s);

#endif
