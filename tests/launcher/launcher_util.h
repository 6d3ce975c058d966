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

/* Runs argv[0] with display as DISPLAY (none if empty), killed after timeout_s. */
RunResult RunProgram(const std::vector<std::string> &argv, const std::string &display,
                     double timeout_s, const std::string &cwd = "");

/* Panic("%s", text) in a child without a display: what it wrote to stderr, and its exit status. */
std::string PanicReport(const std::string &text, int *status);

#endif
