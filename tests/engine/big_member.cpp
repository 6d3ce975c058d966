/*
 * big_member.cpp: one gzip member of more than 4 GiB through both
 * directions, generated on the fly and never stored whole.
 *
 *   engine_big_member [BYTES]      (default 4 GiB + 1,000,003)
 *
 * A child process writes a generated stream into a FIFO that compress()
 * reads in mode 0; the member's trailer must hold the stream's CRC-32
 * and its length modulo 2^32.  Then compress() in mode 1 decodes the
 * member into a second FIFO, whose reader compares every byte with the
 * stream generated again; the decoder itself checks the CRC and the
 * length modulo 2^32 against the trailer.  Exit status 0 when all holds.
 */
#include "engine/engine.h"
#include "scratch_dir.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/*
 * The stream: each 1 MiB stretch repeats 997 pseudo-random bytes drawn
 * afresh for that stretch.  Compressible enough to pass quickly through
 * the encoder, varied enough that every stretch is coded anew.
 */
constexpr size_t STRETCH = 1 << 20;
constexpr size_t PERIOD = 997;

void stretch(uint64_t index, unsigned char *out)
{
    uint64_t x = index * 0x9E3779B97F4A7C15ull + 1;
    unsigned char seed[PERIOD];
    for (unsigned char &b : seed) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = (unsigned char)(x >> 24);
    }
    for (size_t i = 0; i < STRETCH; i++)
        out[i] = seed[i % PERIOD];
}

/* The CRC-32 of the test's own, bit by bit through a table of its own. */
uint32_t crc_table[256];
void crc_init()
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc_table[n] = c;
    }
}
uint32_t crc_update(uint32_t reg, const unsigned char *p, size_t n)
{
    while (n--)
        reg = crc_table[(reg ^ *p++) & 0xff] ^ (reg >> 8);
    return reg;
}

/* Calls io (read or write) until all n bytes have moved; false when a call moves none. */
template <class Byte, class Io> bool move_all(int fd, Byte *p, size_t n, Io io)
{
    while (n > 0) {
        ssize_t done = io(fd, p, n);
        if (done <= 0)
            return false;
        p += done;
        n -= (size_t)done;
    }
    return true;
}

bool write_all(int fd, const unsigned char *p, size_t n)
{
    return move_all(fd, p, n, write);
}

bool read_all(int fd, unsigned char *p, size_t n)
{
    return move_all(fd, p, n, read);
}

/* Child: writes total bytes of the stream into path, then its CRC into report. */
[[noreturn]] void generate(const std::string &path, uint64_t total, int report)
{
    int fd = open(path.c_str(), O_WRONLY);
    static unsigned char buf[STRETCH];
    uint32_t reg = 0xffffffffu;
    for (uint64_t done = 0, i = 0; done < total; i++) {
        size_t n = total - done < STRETCH ? (size_t)(total - done) : STRETCH;
        stretch(i, buf);
        reg = crc_update(reg, buf, n);
        if (!write_all(fd, buf, n))
            _exit(2);
        done += n;
    }
    close(fd);
    uint32_t crc = reg ^ 0xffffffffu;
    _exit(write(report, &crc, 4) == 4 ? 0 : 3);
}

/* Child: reads path to its end and compares it with the stream. */
[[noreturn]] void compare(const std::string &path, uint64_t total)
{
    int fd = open(path.c_str(), O_RDONLY);
    static unsigned char want[STRETCH], got[STRETCH];
    for (uint64_t done = 0, i = 0; done < total; i++) {
        size_t n = total - done < STRETCH ? (size_t)(total - done) : STRETCH;
        stretch(i, want);
        if (!read_all(fd, got, n) || memcmp(want, got, n) != 0) {
            fprintf(stderr, "decoded stream differs in the stretch at %" PRIu64 "\n", done);
            _exit(4);
        }
        done += n;
    }
    unsigned char extra;
    _exit(read(fd, &extra, 1) == 0 ? 0 : 5);
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int fail(const char *what)
{
    fprintf(stderr, "big member: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t total = argc > 1 ? strtoull(argv[1], nullptr, 10) : (4ull << 30) + 1000003;
    crc_init();
    ScratchDir scratch("kv_big_member_"); /* removed on every way out */
    const std::string dir = scratch.path, source = dir + "/source", gz = dir + "/big.gz",
                      decoded = dir + "/decoded";
    if (mkfifo(source.c_str(), 0600) != 0 || mkfifo(decoded.c_str(), 0600) != 0)
        return fail("no FIFO");

    int report[2];
    if (pipe(report) != 0)
        return fail("no pipe");
    auto t0 = std::chrono::steady_clock::now();
    pid_t gen = fork();
    if (gen == 0)
        generate(source, total, report[1]);
    int status = compress(source.c_str(), gz.c_str(), 0);
    uint32_t crc = 0;
    bool have_crc = read_all(report[0], (unsigned char *)&crc, 4);
    int gen_status = -1;
    waitpid(gen, &gen_status, 0);
    const double t_compress = seconds_since(t0);

    struct stat st;
    stat(gz.c_str(), &st);
    unsigned char trailer[8] = {0};
    int fd = open(gz.c_str(), O_RDONLY);
    bool have_trailer = fd >= 0 && st.st_size >= 8 && pread(fd, trailer, 8, st.st_size - 8) == 8;
    if (fd >= 0)
        close(fd);
    const uint32_t t_crc = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | (uint32_t)trailer[3] << 24;
    const uint32_t t_len = trailer[4] | trailer[5] << 8 | trailer[6] << 16 | (uint32_t)trailer[7] << 24;
    printf("compressed %" PRIu64 " bytes into %lld in %.1f s; trailer CRC %08x length %u\n", total,
           (long long)st.st_size, t_compress, t_crc, t_len);
    fflush(stdout);

    int result = 0;
    if (status != 0 || !WIFEXITED(gen_status) || WEXITSTATUS(gen_status) != 0 || !have_crc)
        result = fail("compressing failed");
    else if (!have_trailer || t_crc != crc)
        result = fail("the trailer's CRC is not the stream's");
    else if (t_len != (uint32_t)total)
        result = fail("the trailer's length is not the stream's length modulo 2^32");

    if (result == 0) {
        auto t1 = std::chrono::steady_clock::now();
        pid_t cmp = fork();
        if (cmp == 0)
            compare(decoded, total);
        /* The FIFO exists, so the engine warns that it is replaced: status 2. */
        status = compress(gz.c_str(), decoded.c_str(), 1);
        int cmp_status = -1;
        waitpid(cmp, &cmp_status, 0);
        printf("decoded it in %.1f s: status %d, %" PRIu64 " bytes compared\n", seconds_since(t1),
               status, total);
        if (status != 2 || !WIFEXITED(cmp_status) || WEXITSTATUS(cmp_status) != 0)
            result = fail("decoding failed or gave other bytes");
    }
    if (result == 0)
        printf("big member: both directions hold\n");
    return result;
}
