/* launcher_util.cpp: the helpers of launcher_util.h. */
#include "launcher_util.h"

#include "launcher/extent.h"

#include <cstdlib>

RunResult RunProgram(const std::vector<std::string> &argv, const std::string &display,
                     double timeout_s, const std::string &cwd, const std::vector<std::string> &env)
{
    RunOptions options;
    // An empty display gives the bare name DISPLAY rather than a NAME=VALUE entry; the caller's
    // env entries are appended after it.
    options.env = {display.empty() ? std::string("DISPLAY") : "DISPLAY=" + display};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.timeout_s = timeout_s;
    options.cwd = cwd;
    return run_program(argv, options);
}

std::string PanicReport(const std::string &text, int *status)
{
    // The closure runs in a child, so unsetting DISPLAY and Panic's exit leave the test process
    // alone; a child that did not exit normally reports status -1.
    ChildResult r = run_in_child([&] {
        unsetenv("DISPLAY");
        // Passing text through "%s" prints its percent signs as they are instead of reading them
        // as conversions.
        Panic("%s", text.c_str());
        return 99; /* Panic does not return */
    });
    *status = r.exited ? r.status : -1;
    return r.err;
}
