/*
 * processes.h: other programs and forked children for tests.  run_program
 * runs a program with its standard input from a string and a deadline and
 * gives back its status and both output streams; run_in_child runs a piece
 * of this test program in a forked child, for code that ends the process;
 * BackgroundProgram starts a program the test talks to while it runs and
 * never leaves it behind.
 */
#ifndef KOVRA_TESTS_SUPPORT_PROCESSES_H
#define KOVRA_TESTS_SUPPORT_PROCESSES_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    int status = -1;        /* exit status, or -1 when killed, timed out or not started */
    bool timed_out = false;
    std::string out, err;   /* everything written to stdout and stderr */
    double seconds = 0;     /* from start to end (or to the kill) */
};

struct RunOptions {
    std::string input;            /* written to the program's standard input */
    /* Leaves standard input open after the input, so that a program that
     * reads more than it was given blocks and meets the deadline. */
    bool keep_input_open = false;
    double timeout_s = 20;        /* then the program is killed */
    /* Changes to the environment: "NAME=VALUE" sets, "NAME" alone removes. */
    std::vector<std::string> env;
    std::string cwd;              /* the folder it starts in; empty keeps ours */
};

/* Runs argv[0] (a path, not looked up on the PATH) with argv. */
RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options = RunOptions());

/* What a forked child left: how it ended and its standard error. */
struct ChildResult {
    bool exited = false;
    int status = -1;   /* exit status 0..255 when exited */
    std::string err;
};
/* Runs body in a forked child with input on its standard input; body's
 * return value becomes the exit status, unless body ends the process. */
ChildResult run_in_child(const std::function<int()> &body, const std::string &input = "");

/* A program running beside the test, killed at destruction if it still runs. */
struct BackgroundProgram {
    pid_t pid = -1;
    BackgroundProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram &) = delete;
    BackgroundProgram &operator=(const BackgroundProgram &) = delete;
    /* Whether it has not ended yet (an ended program is reaped). */
    bool running();
    /* Waits up to timeout_s for it to end; its exit status, or -1 if it
     * did not exit by itself (it is killed after the timeout). */
    int wait(double timeout_s);
    /* Ends it with SIGTERM (SIGKILL if it lingers) and reaps it. */
    void stop();
    int exit_status = -1;
    bool ended = false;
};

/*
 * RunOptions::env entries that load the library lib into a program with
 * LD_PRELOAD (the fault injector, the fast clock).  A sanitizer build's
 * runtime would insist on coming first otherwise.
 */
std::vector<std::string> preload_env(const std::string &lib);

/* Runs a shell command; its exit status, or -1 if it did not exit. */
int run_shell(const std::string &command);
/* What a shell command writes on its standard output. */
std::string shell_output(const std::string &command);
/* Whether a program is on the PATH. */
bool have_program(const char *name);

#endif
