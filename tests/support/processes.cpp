/* processes.cpp: programs and forked children for tests. */
#include "processes.h"

#include "read_stream.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

/* A file for a child's output, already unlinked so that nothing stays in /tmp. */
int anonymous_file()
{
    char tmpl[] = "/tmp/kv_test_out_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        perror("mkstemp");
        abort();
    }
    unlink(tmpl);
    return fd;
}

/* Everything written to the file, which is then closed. */
std::string read_all(int fd)
{
    std::string data;
    lseek(fd, 0, SEEK_SET);
    if (FILE *f = fdopen(fd, "rb")) {
        if (!read_stream(f, data))
            perror("read a child's output");
        fclose(f);
    } else {
        close(fd);
    }
    return data;
}

/* Our environment with the changes of RunOptions::env applied. */
std::vector<std::string> environment_with(const std::vector<std::string> &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    for (const std::string &c : changes) {
        std::string name = c.substr(0, c.find('='));
        for (size_t i = env.size(); i-- > 0;)
            if (env[i].compare(0, name.size() + 1, name + "=") == 0)
                env.erase(env.begin() + (long)i);
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    }
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/*
 * Waits for pid up to timeout_s (a negative timeout: no limit) while it
 * writes input to in_fd as fast as the child reads it, so that a child
 * that reads less than a pipe holds neither hangs nor is hung on.  in_fd
 * is closed once the input is written or the child stops reading, unless
 * keep_open leaves it to the caller.  true if the child ended, with its
 * wait status.
 */
bool feed_and_wait(pid_t pid, int in_fd, const std::string &input, bool keep_open, double timeout_s,
                   int *status)
{
    auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    bool feeding = in_fd >= 0 && !input.empty();
    if (feeding)
        fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    else if (in_fd >= 0 && !keep_open)
        close(in_fd);
    bool ended = false;
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        if (timeout_s >= 0 && seconds_since(start) > timeout_s)
            break;
        if (!feeding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p = {in_fd, POLLOUT, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
        if (n > 0)
            sent += (size_t)n;
        /* A child that closed its input takes no more: the rest is dropped. */
        if (sent == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            feeding = false;
            if (!keep_open)
                close(in_fd);
        }
    }
    if (feeding && !keep_open)
        close(in_fd);
    return ended;
}

/* Waits for pid up to timeout_s, with nothing to write. */
bool wait_for(pid_t pid, double timeout_s, int *status)
{
    return feed_and_wait(pid, -1, "", false, timeout_s, status);
}

} // namespace

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options)
{
    RunResult r;
    std::vector<std::string> args = argv, env = environment_with(options.env);
    std::vector<char *> arg_p = pointers(args), env_p = pointers(env);
    int out_fd = anonymous_file(), err_fd = anonymous_file();
    int in_pipe[2];
    if (pipe(in_pipe) != 0)
        abort();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        close(in_pipe[0]);
        close(in_pipe[1]);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(arg_p[0], arg_p.data(), env_p.data());
        _exit(127);
    }
    close(in_pipe[0]);
    if (pid < 0) {
        r.err = std::string("fork: ") + strerror(errno);
        close(in_pipe[1]);
        close(out_fd);
        close(err_fd);
        return r;
    }
    /* A program that ends without reading its input must not end the test. */
    signal(SIGPIPE, SIG_IGN);
    int status = 0;
    if (!feed_and_wait(pid, in_pipe[1], options.input, options.keep_input_open, options.timeout_s,
                       &status)) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.seconds = seconds_since(start);
    if (options.keep_input_open)
        close(in_pipe[1]);
    if (!r.timed_out && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = read_all(out_fd);
    r.err = read_all(err_fd);
    return r;
}

ChildResult run_in_child(const std::function<int()> &body, const std::string &input)
{
    ChildResult res;
    int err_fd = anonymous_file();
    int in_pipe[2];
    if (pipe(in_pipe) != 0)
        abort();
    /* What this process has buffered must not be written twice. */
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(err_fd, 2);
        close(in_pipe[0]);
        close(in_pipe[1]);
        int rc = body();
        fflush(stderr);
        _exit(rc);
    }
    close(in_pipe[0]);
    if (pid < 0) {
        res.err = std::string("fork: ") + strerror(errno);
        close(in_pipe[1]);
        close(err_fd);
        return res;
    }
    signal(SIGPIPE, SIG_IGN);
    int st = 0;
    feed_and_wait(pid, in_pipe[1], input, false, -1, &st);
    res.exited = WIFEXITED(st);
    res.status = res.exited ? WEXITSTATUS(st) : -1;
    res.err = read_all(err_fd);
    return res;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string> &argv,
                                     const std::vector<std::string> &changes)
{
    std::vector<std::string> args = argv, env = environment_with(changes);
    std::vector<char *> arg_p = pointers(args), env_p = pointers(env);
    pid = fork();
    if (pid == 0) {
        execve(arg_p[0], arg_p.data(), env_p.data());
        _exit(127);
    }
    if (pid < 0)
        ended = true;
}

BackgroundProgram::~BackgroundProgram()
{
    stop();
}

bool BackgroundProgram::running()
{
    if (ended)
        return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return true;
    ended = true;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int BackgroundProgram::wait(double timeout_s)
{
    if (ended)
        return exit_status;
    int status = 0;
    if (!wait_for(pid, timeout_s, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ended = true;
        return exit_status = -1;
    }
    ended = true;
    return exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BackgroundProgram::stop()
{
    if (ended)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    if (!wait_for(pid, 5, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ended = true;
    exit_status = -1;
}

std::vector<std::string> preload_env(const std::string &lib)
{
    const char *asan = getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + lib,
            std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (asan ? asan : "")};
}

int run_shell(const std::string &command)
{
    int st = system(command.c_str());
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string shell_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    read_stream(p, out);
    pclose(p);
    return out;
}

bool have_program(const char *name)
{
    return run_shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}
