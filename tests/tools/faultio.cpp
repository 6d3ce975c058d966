/*
 * faultio.cpp: a fault injector for the tests, loaded into a program with
 * LD_PRELOAD; the programs themselves carry no hook.
 *
 * KV_FAULT="WHAT:TEXT:N" picks the files whose path (as passed to open)
 * contains TEXT, and after N bytes of such a file:
 *   read   every further read fails with EIO (a failing disk);
 *   write  every further write fails with ENOSPC (a full disk);
 *   kill   the process is killed with SIGKILL (an install cut off).
 * Anything else passes straight to the C library.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum What { NONE, READ, WRITE, KILL };

struct Fault {
    What what = NONE;
    char text[1024] = "";
    long long after = 0;
};

constexpr int MAX_FD = 4096;
long long counted[MAX_FD]; /* bytes of a picked file so far; -1 when not picked */
bool fd_ready = false;

const Fault &fault()
{
    static Fault f;
    static bool parsed = false;
    if (!parsed) {
        parsed = true;
        const char *request = getenv("KV_FAULT");
        const char *c1 = request ? strchr(request, ':') : nullptr;
        const char *c2 = c1 ? strrchr(c1 + 1, ':') : nullptr;
        if (c1 && c2 && (size_t)(c2 - c1 - 1) < sizeof f.text) {
            f.what = strncmp(request, "read:", 5) == 0    ? READ
                     : strncmp(request, "write:", 6) == 0 ? WRITE
                     : strncmp(request, "kill:", 5) == 0  ? KILL
                                                       : NONE;
            memcpy(f.text, c1 + 1, (size_t)(c2 - c1 - 1));
            f.after = atoll(c2 + 1);
        }
    }
    return f;
}

void note_open(int fd, const char *path)
{
    if (!fd_ready) {
        for (long long &c : counted)
            c = -1;
        fd_ready = true;
    }
    if (fd < 0 || fd >= MAX_FD)
        return;
    const Fault &f = fault();
    counted[fd] = f.what != NONE && path && strstr(path, f.text) ? 0 : -1;
}

/* The result of an open of path, noted. */
int noted(int fd, const char *path)
{
    note_open(fd, path);
    return fd;
}

bool picked(int fd)
{
    return fd_ready && fd >= 0 && fd < MAX_FD && counted[fd] >= 0;
}

/* Whether a picked file has passed all the bytes it may before its fault. */
bool spent(int fd)
{
    return counted[fd] >= fault().after;
}

/* count, cut to what a picked file may still pass. */
size_t room(int fd, size_t count)
{
    long long left = fault().after - counted[fd];
    return (long long)count > left ? (size_t)left : count;
}

/* Counts what a call moved on a picked file; its result. */
ssize_t moved(int fd, ssize_t n)
{
    if (n > 0)
        counted[fd] += n;
    return n;
}

template <class F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int mode_of(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

} // namespace

/* The mode argument of an open call, present with O_CREAT or O_TMPFILE. */
#define TAKE_MODE(flags, mode)                                                                     \
    va_list ap;                                                                                    \
    va_start(ap, flags);                                                                           \
    int mode = mode_of(flags, ap);                                                                 \
    va_end(ap)

extern "C" {

int open(const char *path, int flags, ...)
{
    TAKE_MODE(flags, mode);
    return noted(real<int (*)(const char *, int, ...)>("open")(path, flags, mode), path);
}

int open64(const char *path, int flags, ...)
{
    TAKE_MODE(flags, mode);
    return noted(real<int (*)(const char *, int, ...)>("open64")(path, flags, mode), path);
}

int openat(int dir, const char *path, int flags, ...)
{
    TAKE_MODE(flags, mode);
    return noted(real<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode), path);
}

int close(int fd)
{
    if (picked(fd))
        counted[fd] = -1;
    return real<int (*)(int)>("close")(fd);
}

ssize_t read(int fd, void *buf, size_t count)
{
    static auto real_read = real<ssize_t (*)(int, void *, size_t)>("read");
    if (!picked(fd) || fault().what != READ)
        return real_read(fd, buf, count);
    if (spent(fd)) {
        errno = EIO;
        return -1;
    }
    return moved(fd, real_read(fd, buf, room(fd, count)));
}

ssize_t write(int fd, const void *buf, size_t count)
{
    static auto real_write = real<ssize_t (*)(int, const void *, size_t)>("write");
    if (!picked(fd) || (fault().what != WRITE && fault().what != KILL))
        return real_write(fd, buf, count);
    if (spent(fd)) {
        if (fault().what == KILL)
            raise(SIGKILL);
        errno = ENOSPC;
        return -1;
    }
    return moved(fd, real_write(fd, buf, room(fd, count)));
}

} // extern "C"
