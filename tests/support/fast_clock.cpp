/*
 * fast_clock.cpp: a library that a test loads into a program with
 * LD_PRELOAD, so that the program's monotonic clock runs KV_CLOCK_RATE
 * times as fast as the real one (from the first time the program reads
 * it).  The tick count of the POSIX emulation is read from that clock, so
 * a deadline of seconds on it passes in a fraction of that, while the
 * program itself carries no hook.  The other clocks, and the C library's
 * own reads of the clock, are left alone.
 */
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <time.h>

namespace {

typedef int (*clock_gettime_fn)(clockid_t, struct timespec *);

clock_gettime_fn real_clock_gettime()
{
    static clock_gettime_fn real = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    return real;
}

int64_t to_ns(const struct timespec &t)
{
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *t)
{
    clock_gettime_fn real = real_clock_gettime();
    if (!real)
        return -1;
    int rc = real(id, t);
    if (rc != 0 || id != CLOCK_MONOTONIC)
        return rc;
    static const int64_t start = to_ns(*t);
    static const int64_t rate = [] {
        const char *r = getenv("KV_CLOCK_RATE");
        long n = r ? strtol(r, nullptr, 10) : 1;
        return (int64_t)(n >= 1 ? n : 1);
    }();
    int64_t fast = start + (to_ns(*t) - start) * rate;
    t->tv_sec = (time_t)(fast / 1000000000);
    t->tv_nsec = (long)(fast % 1000000000);
    return 0;
}
