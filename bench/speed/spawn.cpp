/*
 * spawn.cpp: runs one program and reports its processor time, wall time
 * and peak memory.  Kept apart from the benchmark, and linked statically
 * with nothing but the C library, because a process's peak resident set
 * includes the memory of the process it was forked from (until exec):
 * started from the benchmark, which holds the inputs, every program
 * would seem to need that much.  Forked from this small process, a
 * program's peak is its own.
 * Usage: kv_spawn REPORT OUT PROGRAM ARGS...  (OUT "-": stdout unchanged)
 * Writes "cpu_seconds wall_seconds peak_kib exit_status system_seconds" to
 * REPORT (cpu_seconds is user + system).
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    double t = now();
    pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        if (argv[2][0] != '-' || argv[2][1] != '\0') {
            int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(127);
            close(fd);
        }
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            return 2;
    t = now() - t;
    FILE *f = fopen(argv[1], "w");
    if (!f)
        return 2;
    const double sys = (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
    fprintf(f, "%.6f %.6f %ld %d %.6f\n",
            (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 + sys, t, ru.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128, sys);
    return fclose(f) == 0 ? 0 : 2;
}
