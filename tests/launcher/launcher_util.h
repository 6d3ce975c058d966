/*
 * launcher_util.h: helpers of the launcher tests on top of the support
 * layer: a launcher run on a display (or without one), and Panic's report
 * from a child without a display.
 */
#ifndef KOVRA_TESTS_LAUNCHER_UTIL_H
#define KOVRA_TESTS_LAUNCHER_UTIL_H

#include "display.h"
#include "files.h"
#include "processes.h"
#include "scratch_dir.h"

#include <string>
#include <vector>

/*
 * In a GUI test's body: skips the test when KV_SKIP_GUI asks for it, and
 * otherwise fails it unless display names a running display
 * (KV_REQUIRE_DISPLAY) or the program is installed (KV_REQUIRE_PROGRAM).
 */
#define KV_REQUIRE_DISPLAY(display)                                                            \
    do {                                                                                       \
        if (gui_tests_skipped())                                                               \
            GTEST_SKIP() << "KV_SKIP_GUI is set";                                              \
        ASSERT_FALSE((display).empty())                                                        \
            << "Xvfb is not installed or did not start (KV_SKIP_GUI=1 skips the GUI tests)";   \
    } while (0)
#define KV_REQUIRE_PROGRAM(name)                                                               \
    do {                                                                                       \
        if (gui_tests_skipped())                                                               \
            GTEST_SKIP() << "KV_SKIP_GUI is set";                                              \
        ASSERT_TRUE(have_program(name))                                                        \
            << name << " is not installed (KV_SKIP_GUI=1 skips the GUI tests)";                \
    } while (0)

/* Runs argv[0] with display as DISPLAY (none if empty), killed after timeout_s;
 * env adds NAME=VALUE entries. */
RunResult RunProgram(const std::vector<std::string> &argv, const std::string &display,
                     double timeout_s, const std::string &cwd = "",
                     const std::vector<std::string> &env = {});

/* Panic("%s", text) in a child without a display: what it wrote to stderr, and its exit status. */
std::string PanicReport(const std::string &text, int *status);

#endif
