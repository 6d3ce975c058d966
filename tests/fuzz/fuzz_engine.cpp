/*
 * fuzz_engine.cpp: scratch files and the engine runner of fuzz_engine.h.
 *
 * The engine ends the process on a fatal error through engine_exit, which
 * calls the exit hook first; here the hook jumps back into fuzz_compress.
 * The jump skips the frames of the decoder, so the tables they held would
 * leak.  While compress() runs, every block it allocates is noted through
 * the sanitizer's allocation hooks, and after a jump the blocks still
 * live are freed.  Without a sanitizer there are no hooks and nothing to
 * report, so the blocks are simply left.
 */
#include "fuzz_engine.h"

#include "engine/engine.h"
#include "engine/inflate.h"
#include "tests/support/read_stream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t),
    void (*free_hook)(const volatile void *)) __attribute__((weak));

/* ---- Scratch files ---------------------------------------------------- */

static std::string scratch_dir;

static void remove_scratch()
{
    std::string cmd = "rm -rf '" + scratch_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", scratch_dir.c_str());
}

/*
 * A crash (a failed expectation's abort, a sanitizer's report, a signal)
 * ends the process without its atexit handlers.  So a watcher removes the
 * directory once this process is gone, however it ended: a shell that
 * reads a pipe whose only writer is this process (the write end is not
 * inherited by the programs the targets start) and meets its end when
 * the process ends.
 */
static void watch_scratch()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fuzz_fail("pipe for the scratch watcher");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    /* Nothing of the test's output: CTest waits for whoever holds it. */
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char sh[] = "sh", c[] = "-c", script[] = "cat >/dev/null; rm -rf \"$1\"", name[] = "kv-fuzz-watch";
    char *argv[] = {sh, c, script, name, const_cast<char *>(scratch_dir.c_str()), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "sh", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0)
        fuzz_fail("the scratch watcher cannot be started");
    /* fds[1] stays open, unused, for the life of the process. */
}

std::string fuzz_path(const char *name)
{
    if (scratch_dir.empty()) {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/kv-fuzz-XXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        if (!mkdtemp(t.data()))
            fuzz_fail("mkdtemp");
        scratch_dir = t.data();
        watch_scratch();
        atexit(remove_scratch);
    }
    return scratch_dir + "/" + name;
}

void fuzz_write(const std::string &path, const uint8_t *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        fuzz_fail("open scratch file");
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            fuzz_fail("write scratch file");
        data += n;
        size -= (size_t)n;
    }
    close(fd);
}

std::vector<uint8_t> fuzz_read(const std::string &path)
{
    std::vector<uint8_t> out;
    if (!read_path(path.c_str(), out) && access(path.c_str(), F_OK) == 0)
        fuzz_fail("read scratch file");
    return out;
}

/*
 * Runs argv (looked up on the PATH) with stdin from in and stdout to out
 * when they are given, stderr to /dev/null; returns its wait status.
 * cannot is the failure to report when it cannot be started.
 */
static int run_program(char *const argv[], const char *in, const char *out, const char *cannot)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in)
        posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        fuzz_fail(cannot);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        continue;
    return status;
}

int fuzz_reference_decode(const std::string &in, const std::string &out)
{
    char name[] = "libdeflate-gunzip", opt[] = "-c";
    char *argv[] = {name, opt, nullptr};
    int status = run_program(argv, in.c_str(), out.c_str(),
                             "libdeflate-gunzip (package libdeflate-tools) cannot be run");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int fuzz_plain_compress(const std::string &src, const std::string &dst, int mode)
{
    std::string mode_arg = std::to_string(mode);
    char *argv[] = {const_cast<char *>(KV_FUZZ_PLAIN_RUN), const_cast<char *>(mode_arg.c_str()),
                    const_cast<char *>(src.c_str()), const_cast<char *>(dst.c_str()), nullptr};
    int status = run_program(argv, nullptr, nullptr, "the reference build's runner cannot be run");
    if (!WIFEXITED(status))
        fuzz_fail("the reference build crashed");
    return WEXITSTATUS(status) == 255 ? ENGINE_EXITED : WEXITSTATUS(status);
}

void fuzz_expect_plain_alike(const std::string &src, const std::string &dst, int mode, int status)
{
    const std::string plain_dst = dst + ".plain";
    unlink(plain_dst.c_str());
    if (fuzz_plain_compress(src, plain_dst, mode) != status)
        fuzz_fail("the engine and its reference build end differently");
    if ((access(dst.c_str(), F_OK) == 0) != (access(plain_dst.c_str(), F_OK) == 0))
        fuzz_fail("only one of the engine and its reference build made the destination");
    if (fuzz_read(dst) != fuzz_read(plain_dst))
        fuzz_fail("the engine and its reference build wrote different bytes");
}

void fuzz_fail(const char *what)
{
    fprintf(stderr, "fuzz target: %s\n", what);
    fflush(stderr);
    abort();
}

/* ---- Blocks allocated during one compress() call ---------------------- */

constexpr int MAX_TRACKED = 16384;
static void *tracked[MAX_TRACKED];
static int tracked_count;
static volatile bool tracking;

static void on_malloc(const volatile void *p, size_t)
{
    if (!tracking)
        return;
    if (tracked_count == MAX_TRACKED)
        fuzz_fail("too many live blocks");
    tracked[tracked_count++] = const_cast<void *>(p);
}

static void on_free(const volatile void *p)
{
    if (!tracking)
        return;
    for (int i = tracked_count; i-- > 0;) {
        if (tracked[i] == p) {
            tracked[i] = tracked[--tracked_count];
            return;
        }
    }
}

/* ---- The runner ------------------------------------------------------- */

static jmp_buf *exit_target;

static void exit_to_harness(int)
{
    longjmp(*exit_target, 1);
}

/*
 * The state a fresh process starts with: zeroed buffers (the decoder may
 * read window bytes it has not written, and the result must not depend on
 * earlier inputs) and the initial values of the globals that compress()
 * itself does not set, some of which a jump out of the decoder leaves
 * changed.
 */
static void reset_engine()
{
    memset(inbuf, 0, sizeof inbuf);
    memset(outbuf, 0, sizeof outbuf);
    memset(window, 0, sizeof window);
    memset(d_buf, 0, sizeof d_buf);
    memset(prev, 0, sizeof prev);
    inptr = insize = outcnt = 0;
    bytes_in = bytes_out = 0;
    ifd = ofd = -1;
    method = 8;
    work = zip;
    exit_code = ENGINE_OK;
    part_nb = 0;
    last_member = 0;
    save_orig_name = 0;
    time_stamp = 0;
    pkzip = ext_header = decrypt = 0;
    bb = 0;
    bk = 0;
    updcrc(nullptr, 0);
}

int fuzz_compress(const char *src, const char *dst, int mode)
{
    static bool hooked = false;
    if (!hooked) {
        engine_set_exit_hook(exit_to_harness);
        if (__sanitizer_install_malloc_and_free_hooks)
            __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
        hooked = true;
    }
    reset_engine();
    jmp_buf env;
    volatile int status;
    tracked_count = 0;
    tracking = true;
    if (setjmp(env) == 0) {
        exit_target = &env;
        status = compress(src, dst, mode);
        tracking = false;
    } else {
        tracking = false;
        status = ENGINE_EXITED;
        while (tracked_count > 0)
            free(tracked[--tracked_count]);
        if (ifd >= 0)
            close(ifd);
        if (ofd >= 0)
            close(ofd);
    }
    exit_target = nullptr;
    return status;
}
