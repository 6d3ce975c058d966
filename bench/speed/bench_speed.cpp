/*
 * bench_speed.cpp: the engine's speed and peak memory beside libdeflate,
 * whole processes side by side, on 16 MiB of each of three kinds of input:
 *
 *   text      a tar of /usr/include, cut to 16 MiB
 *   binaries  the ELF files of /usr/bin, concatenated in name order
 *   packed    the already compressed files (.gz .xz .bz2 .zst) of
 *             /usr/share/doc, concatenated in path order
 *
 * Decoding: kv_compress_run 1 (the engine unpacking one file, as the
 * installer does) against "libdeflate-gunzip -c", both on the engine's own
 * member of the input.  Encoding: kv_compress_run 0 (packing one file, as
 * mkdist does) against "libdeflate-gzip -9 -c".  The reference build
 * without fast paths (kv_compress_run_plain) runs beside them, unless
 * --no-plain is given.  Decoding and encoding run twice: writing into the
 * work directory (by default /dev/shm, memory), and writing into a folder
 * on a disk-backed file system (--disk DIR, by default /var/tmp; --no-disk
 * leaves it out; tasks "disk" and "enc-disk"), where every write also goes
 * through the file system's block allocation; the installer unpacks onto a
 * disk, and mkdist packs onto one.  --decode-only
 * leaves out the encoding rows (the engine still packs the input once, to
 * have a member to decode).  Every program runs N times (--runs, default 3),
 * the programs taking turns, and the best time counts.  Times are the
 * child's processor time (user + system, from wait4), which other work on
 * a shared machine disturbs far less than the wall clock; the best wall
 * time is printed too, and the system part of the best run.  Peak memory
 * is the child's maximum resident set.
 * The ratio is libdeflate's time over the engine's: 1.00x is as fast.
 * Every output is checked: decoded bytes equal the input, and
 * libdeflate-gunzip reads the engine's member back to the input.
 *
 * Usage: kv_bench_speed [--runs N] [--no-plain] [--decode-only] [--disk DIR | --no-disk]
 *                       [WORK_DIR]
 * (default work directory: /dev/shm, or /tmp without it)
 */
#include "tests/support/read_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

typedef std::vector<unsigned char> bytes;

static const size_t INPUT_SIZE = 16u << 20;

[[noreturn]] static void die(const std::string &what)
{
    fprintf(stderr, "kv_bench_speed: %s\n", what.c_str());
    exit(1);
}

static bytes read_file(const std::string &path, size_t max = (size_t)-1)
{
    bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    read_stream(f, out, max);
    fclose(f);
    return out;
}

static void write_file(const std::string &path, const bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0)
        die("cannot write " + path);
}

/* ---- Inputs ----------------------------------------------------------- */

static bytes make_text()
{
    bytes out;
    FILE *p = popen("tar cf - /usr/include 2>/dev/null", "r");
    if (!p)
        die("cannot run tar");
    if (!read_stream(p, out, INPUT_SIZE))
        die("cannot read tar's output");
    /* What is left is read and dropped, so that tar ends normally. */
    for (bytes rest; read_stream(p, rest, INPUT_SIZE) && rest.size() == INPUT_SIZE;)
        rest.clear();
    pclose(p);
    return out;
}

/* Regular files under dir (recursively when deep), sorted by path. */
static void list_files(const std::string &dir, bool deep, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            out.push_back(path);
        else if (deep && S_ISDIR(st.st_mode))
            list_files(path, deep, out);
    }
    closedir(d);
}

static bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

template <class Keep> static bytes concatenate(const std::string &dir, bool deep, Keep keep)
{
    std::vector<std::string> files;
    list_files(dir, deep, files);
    std::sort(files.begin(), files.end());
    bytes out;
    for (const std::string &f : files) {
        if (out.size() >= INPUT_SIZE)
            break;
        if (!keep(f))
            continue;
        bytes b = read_file(f, INPUT_SIZE - out.size());
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

static bytes make_binaries()
{
    return concatenate("/usr/bin", false, [](const std::string &f) {
        bytes head = read_file(f, 4);
        return head.size() == 4 && memcmp(head.data(), "\x7f" "ELF", 4) == 0;
    });
}

static bytes make_packed()
{
    return concatenate("/usr/share/doc", true, [](const std::string &f) {
        return ends_with(f, ".gz") || ends_with(f, ".xz") || ends_with(f, ".bz2")
               || ends_with(f, ".zst");
    });
}

/* ---- Running a program ------------------------------------------------ */

struct run_result {
    double cpu = 1e30;  /* best user + system seconds */
    double wall = 1e30; /* best wall seconds */
    double sys = 0;     /* system seconds of the run with the best cpu */
    long peak_kib = 0;  /* largest maximum resident set seen */
};

/*
 * Runs argv through kv_spawn, stdout to out_path (when not empty); adds
 * one run to r.  Times and peak memory are kv_spawn's report on its child.
 */
static void run_once(const std::vector<std::string> &argv, const std::string &out_path, run_result &r)
{
    static const std::string report = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp")
                                       + "/kv_bench_report_" + std::to_string(getpid());
    std::vector<std::string> all = {KV_SPAWN, report, out_path.empty() ? "-" : out_path};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char *> args;
    for (const std::string &a : all)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            die("waitpid");
    double cpu = 0, wall = 0;
    double sys = 0;
    long peak = 0;
    int code = -1;
    FILE *f = fopen(report.c_str(), "r");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !f
        || fscanf(f, "%lf %lf %ld %d %lf", &cpu, &wall, &peak, &code, &sys) != 5 || code != 0)
        die(argv[0] + " failed on " + argv[argv.size() - 2]);
    fclose(f);
    unlink(report.c_str());
    if (cpu < r.cpu)
        r.sys = sys;
    r.cpu = std::min(r.cpu, cpu);
    r.wall = std::min(r.wall, wall);
    r.peak_kib = std::max(r.peak_kib, peak);
}

struct contender {
    const char *name;
    run_result decode, disk, encode, encode_disk;
};

static void print_row(const char *input, const char *what, const contender &c, const run_result &r,
                      const run_result &theirs, size_t in_size, long out_size)
{
    printf("%-9s %-8s %-12s %8.3f %8.3f %8.3f %8.1f %9ld %8.2fx %10ld\n", input, what, c.name,
           r.cpu, r.sys, r.wall, (double)in_size / 1e6 / r.cpu, r.peak_kib, theirs.cpu / r.cpu,
           out_size);
}

int main(int argc, char **argv)
{
    int runs = 3;
    bool plain = true;
    bool encode = true;
    std::string disk_base = access("/var/tmp", W_OK) == 0 ? "/var/tmp" : "";
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (strcmp(argv[arg], "--runs") == 0 && arg + 1 < argc) {
            const char *text = argv[++arg];
            char *end = nullptr;
            errno = 0;
            long n = strtol(text, &end, 10);
            if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 1000)
                die(std::string("--runs takes a whole number from 1 to 1000, not \"") + text + "\"");
            runs = (int)n;
        } else if (strcmp(argv[arg], "--no-plain") == 0)
            plain = false;
        else if (strcmp(argv[arg], "--decode-only") == 0)
            encode = false;
        else if (strcmp(argv[arg], "--disk") == 0 && arg + 1 < argc)
            disk_base = argv[++arg];
        else if (strcmp(argv[arg], "--no-disk") == 0)
            disk_base.clear();
        else
            die("usage: kv_bench_speed [--runs N] [--no-plain] [--decode-only] "
                "[--disk DIR | --no-disk] [WORK_DIR]");
    }
    std::string base = arg < argc ? argv[arg] : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string dir = base + "/kv_bench_speed_" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0700) != 0)
        die("cannot make " + dir);
    std::string disk_dir;
    if (!disk_base.empty()) {
        disk_dir = disk_base + "/kv_bench_speed_disk_" + std::to_string(getpid());
        if (mkdir(disk_dir.c_str(), 0700) != 0)
            die("cannot make " + disk_dir);
    }

    struct input {
        const char *name;
        bytes data;
    } inputs[] = {{"text", make_text()}, {"binaries", make_binaries()}, {"packed", make_packed()}};

    printf("best of %d runs; cpu = user+system seconds of the process, sys = its system part; "
           "ratio = libdeflate's cpu / this one's\n",
           runs);
    if (!disk_dir.empty())
        printf("tasks \"decode\" and \"encode\" write into %s, tasks \"disk\" (decoding) and "
               "\"enc-disk\" into %s\n",
               dir.c_str(), disk_dir.c_str());
    printf("%-9s %-8s %-12s %8s %8s %8s %8s %9s %9s %10s\n", "input", "task", "program", "cpu s",
           "sys s", "wall s", "MB/s", "peak KiB", "ratio", "out bytes");
    for (input &in : inputs) {
        if (in.data.size() < (1u << 20))
            die(std::string("too little input for ") + in.name);
        const std::string src = dir + "/" + in.name;
        const std::string gz = src + ".gz", gz_lib = src + ".lib.gz", out = src + ".out";
        const std::string disk_out = disk_dir + "/" + in.name + ".out", disk_gz = disk_dir + "/" + in.name + ".gz";
        write_file(src, in.data);

        contender ours = {"kovra", {}, {}, {}, {}}, ref = {"kovra plain", {}, {}, {}, {}},
                  lib = {"libdeflate", {}, {}, {}, {}};
        long gz_size = 0, gz_lib_size = 0;
        for (int i = 0; i < (encode ? runs : 1); i++) {
            unlink(gz.c_str());
            run_once({KV_COMPRESS_RUN, "0", src, gz}, "", ours.encode);
            if (plain && encode) {
                const std::string gz_plain = src + ".plain.gz";
                unlink(gz_plain.c_str());
                run_once({KV_COMPRESS_RUN_PLAIN, "0", src, gz_plain}, "", ref.encode);
                if (read_file(gz_plain) != read_file(gz))
                    die(std::string("the two builds wrote different members for ") + in.name);
            }
            if (encode)
                run_once({"libdeflate-gzip", "-9", "-c", src}, gz_lib, lib.encode);
            if (encode && !disk_dir.empty()) {
                /* Packing into a new file on the disk, as mkdist fills a distribution folder. */
                unlink(disk_gz.c_str());
                run_once({KV_COMPRESS_RUN, "0", src, disk_gz}, "", ours.encode_disk);
                if (read_file(disk_gz) != read_file(gz))
                    die(std::string("the engine packed other bytes into ") + disk_gz);
                unlink(disk_gz.c_str());
                run_once({"libdeflate-gzip", "-9", "-c", src}, disk_gz, lib.encode_disk);
                unlink(disk_gz.c_str());
            }
        }
        gz_size = (long)read_file(gz).size();
        gz_lib_size = (long)read_file(gz_lib).size();

        /* One decoding by each program into the file path, a new file as the installer makes it. */
        auto decode_round = [&](const std::string &path, run_result contender::*task) {
            unlink(path.c_str());
            run_once({KV_COMPRESS_RUN, "1", gz, path}, "", ours.*task);
            if (read_file(path) != in.data)
                die(std::string("the engine decoded other bytes into ") + path);
            if (plain) {
                unlink(path.c_str());
                run_once({KV_COMPRESS_RUN_PLAIN, "1", gz, path}, "", ref.*task);
            }
            unlink(path.c_str());
            run_once({"libdeflate-gunzip", "-c", gz}, path, lib.*task);
            if (read_file(path) != in.data)
                die(std::string("libdeflate-gunzip read other bytes into ") + path);
            unlink(path.c_str());
        };
        for (int i = 0; i < runs; i++) {
            decode_round(out, &contender::decode);
            if (!disk_dir.empty())
                decode_round(disk_out, &contender::disk);
        }

        size_t n = in.data.size();
        print_row(in.name, "decode", ours, ours.decode, lib.decode, n, (long)n);
        if (plain)
            print_row(in.name, "decode", ref, ref.decode, lib.decode, n, (long)n);
        print_row(in.name, "decode", lib, lib.decode, lib.decode, n, (long)n);
        if (!disk_dir.empty()) {
            print_row(in.name, "disk", ours, ours.disk, lib.disk, n, (long)n);
            if (plain)
                print_row(in.name, "disk", ref, ref.disk, lib.disk, n, (long)n);
            print_row(in.name, "disk", lib, lib.disk, lib.disk, n, (long)n);
        }
        if (encode) {
            print_row(in.name, "encode", ours, ours.encode, lib.encode, n, gz_size);
            if (plain)
                print_row(in.name, "encode", ref, ref.encode, lib.encode, n, gz_size);
            print_row(in.name, "encode", lib, lib.encode, lib.encode, n, gz_lib_size);
            if (!disk_dir.empty()) {
                print_row(in.name, "enc-disk", ours, ours.encode_disk, lib.encode_disk, n, gz_size);
                print_row(in.name, "enc-disk", lib, lib.encode_disk, lib.encode_disk, n, gz_lib_size);
            }
        }
        fflush(stdout);
        for (const std::string &f : {src, gz, gz_lib, out, src + ".plain.gz"})
            unlink(f.c_str());
    }
    rmdir(dir.c_str());
    if (!disk_dir.empty())
        rmdir(disk_dir.c_str());
    return 0;
}
