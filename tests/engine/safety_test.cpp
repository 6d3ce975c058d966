/*
 * safety_test.cpp: what compress() refuses to do and what it never loses:
 * the same file as source and destination, a destination that is a link
 * or a directory, the mode of the files it creates, read failures while
 * compressing, sources cut at every offset, and the byte counters at the
 * 2^31 and 2^32 boundaries (the sanitizer build traps signed overflow).
 */
#include "engine/engine.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* compress() in this process; the result and what it printed. */
int run_compress(const std::string &src, const std::string &dst, int mode, std::string *err)
{
    // CaptureStderr redirects stderr for the call, and the captured text replaces *err each time,
    // so a case never sees the message of an earlier one.
    testing::internal::CaptureStderr();
    int r = compress(src.c_str(), dst.c_str(), mode);
    *err = testing::internal::GetCapturedStderr();
    return r;
}

Bytes text(size_t n)
{
    Bytes b;
    for (size_t i = 0; b.size() < n; i++) {
        std::string line = "line " + std::to_string(i * 7919 % 10007) + " of the source\n";
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(n);
    return b;
}

} // namespace

TEST(SameFile, RefusedInBothModesBeforeTheDestinationIsTouched)
{
    ScratchDir dir;
    const Bytes plain = text(100000);
    const std::string p = dir.file("p"), gz = dir.file("p.gz");
    write_file(p, plain);
    std::string err;
    ASSERT_EQ(run_compress(p, gz, 0, &err), 0) << err;
    const Bytes packed = read_bytes(gz);
    // Hard links share the file under another name, so only a check of file identity, not of the
    // spelling, can refuse them; the cases below expect both modes to do so.
    ASSERT_EQ(link(p.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(link(gz.c_str(), dir.file("hard.gz").c_str()), 0);
    // A symbolic link to the source: used as the source, it reaches the same file as the
    // destination p.
    ASSERT_EQ(symlink(p.c_str(), dir.file("soft").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);

    const struct {
        const char *what;
        std::string src, dst;
        int mode;
    } cases[] = {
        {"same path, compressing", p, p, 0},
        {"same path, uncompressing", gz, gz, 1},
        {"another spelling", p, dir.path + "/d/../p", 0},
        {"hard link, compressing", p, dir.file("hard"), 0},
        {"hard link, uncompressing", gz, dir.file("hard.gz"), 1},
        {"link to the source", dir.file("soft"), p, 0},
    };
    // Each case must fail with status 1 and name the source, and both p and gz are re-read after
    // every case to show that neither was truncated or rewritten, including the spelling d/../p
    // that reaches p only through directory d.
    for (const auto &c : cases) {
        EXPECT_EQ(run_compress(c.src, c.dst, c.mode, &err), 1) << c.what;
        EXPECT_EQ(err, c.src + ": source and destination are the same file\n") << c.what;
        EXPECT_TRUE(read_bytes(p) == plain) << c.what;
        EXPECT_TRUE(read_bytes(gz) == packed) << c.what;
    }
}

TEST(Destination, LinksAndDirectoriesAreRefused)
{
    ScratchDir dir;
    const std::string src = dir.file("src"), gz = dir.file("src.gz");
    write_file(src, text(5000));
    std::string err;
    ASSERT_EQ(run_compress(src, gz, 0, &err), 0);
    const std::string outside = dir.file("outside");
    write_file(outside, to_bytes("not the engine's"));
    chmod(outside.c_str(), 0600);
    // One link to an existing file and one to a missing file; both must be refused without
    // following them, so outside keeps its bytes and mode and nowhere is never created.
    ASSERT_EQ(symlink(outside.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);

    for (int mode : {0, 1}) {
        const std::string from = mode ? gz : src;
        EXPECT_EQ(run_compress(from, dir.file("link"), mode, &err), 1);
        EXPECT_EQ(err, dir.file("link") + ": is a symbolic link, not written through\n");
        EXPECT_EQ(run_compress(from, dir.file("dangling"), mode, &err), 1);
        EXPECT_EQ(err, dir.file("dangling") + ": is a symbolic link, not written through\n");
        // A directory is not refused up front like the links: the replacement warning comes first,
        // then the system's EISDIR failure, and the directory's mode stays 0700.
        EXPECT_EQ(run_compress(from, dir.file("folder"), mode, &err), 1);
        EXPECT_EQ(err, "warning: existing file " + dir.file("folder") + " is replaced\n" + dir.file("folder")
                           + ": " + strerror(EISDIR) + "\n");
    }
    EXPECT_TRUE(read_bytes(outside) == to_bytes("not the engine's"));
    EXPECT_EQ(mode_of(outside), 0600);
    EXPECT_FALSE(file_exists(dir.file("nowhere")));
    EXPECT_EQ(mode_of(dir.file("folder")), 0700);
}

TEST(Destination, CreatedWithTheUmask)
{
    ScratchDir dir;
    const std::string src = dir.file("src");
    write_file(src, text(1000));
    std::string err;
    // umask returns the previous mask, kept here so it can be restored at the end; each case then
    // sets its own.
    const mode_t old = umask(0);
    // Pairs of mask and expected mode, which is 0666 with the mask's bits cleared, e.g. 027 gives
    // 0640; both the compressed and the restored file must follow it.
    const std::pair<mode_t, int> cases[] = {{022, 0644}, {0, 0666}, {077, 0600}, {027, 0640}};
    for (const auto &c : cases) {
        umask(c.first);
        // The mask goes into the name in decimal (027 becomes "23"), so each case creates a new
        // file instead of replacing one with an existing mode.
        const std::string gz = dir.file("out" + std::to_string(c.first) + ".gz");
        EXPECT_EQ(run_compress(src, gz, 0, &err), 0);
        EXPECT_EQ(mode_of(gz), c.second) << "umask " << c.first;
        const std::string back = dir.file("back" + std::to_string(c.first));
        EXPECT_EQ(run_compress(gz, back, 1, &err), 0);
        EXPECT_EQ(mode_of(back), c.second) << "umask " << c.first;
    }
    umask(old);
}

/* A read that fails while compressing ends the process naming the source. */
TEST(ReadErrors, WhileCompressingAreFatal)
{
    ScratchDir dir;
    const std::string folder = dir.file("folder"), out = dir.file("out.gz");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // A fatal error ends the process, so the call runs in a child; status 255 is how such an end
    // is expected to show.
    ChildResult r = run_in_child([&] { return compress(folder.c_str(), out.c_str(), 0); });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, folder + ": " + strerror(EISDIR) + "\n");

    /* The same in file_read itself, after some good reads. */
    r = run_in_child([&] {
        // file_read is called without compress, so ifname is set by hand because the fatal message
        // is prefixed with it.
        strcpy(ifname, "the-source");
        int p[2];
        if (pipe(p) != 0 || write(p[1], "abc", 3) != 3)
            return 1;
        ifd = p[0];
        char buf[16];
        // The pipe holds exactly 3 bytes, so the first read returns 3; once the write end is
        // closed, a read returns 0 as end of file without ending the process; only the read from a
        // directory must be fatal, so returning 4 means failure.
        if (file_read(buf, sizeof buf) != 3)
            return 2;
        close(p[1]);
        if (file_read(buf, sizeof buf) != 0)
            return 3;
        ifd = open(folder.c_str(), O_RDONLY);
        file_read(buf, sizeof buf);
        return 4;
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("the-source: ") + strerror(EISDIR) + "\n");
}

/* A gzip file cut anywhere ends the process; what was decoded stays. */
TEST(Truncation, EveryOffsetOfAMember)
{
    ScratchDir dir;
    const std::string plain = dir.file("name.txt"), gz = dir.file("whole.gz");
    const Bytes data = text(70000); /* more than one window flush */
    write_file(plain, data);
    std::string err;
    ASSERT_EQ(run_compress(plain, gz, 0, &err), 0);
    const Bytes whole = read_bytes(gz);
    // Ten fixed header bytes, then the stored name and its NUL, 19 bytes here; the assertion
    // checks that the name really ends there.
    const size_t header = 10 + strlen("name.txt") + 1;
    ASSERT_EQ(whole[header - 1], 0);

    const std::string cut = dir.file("cut.gz"), out = dir.file("out");
    for (size_t len = 0; len < whole.size(); len++) {
        /* Every offset in the header, the first and last bytes of the data,
         * and the trailer; a stride through the middle. */
        if (len > header + 64 && len + 64 < whole.size() && len % 997 != 0)
            continue;
        write_file(cut, Bytes(whole.begin(), whole.begin() + (long)len));
        // Removed before each run so that file_exists reports only what this cut produced.
        remove(out.c_str());
        ChildResult r = run_in_child([&] { return compress(cut.c_str(), out.c_str(), 1); });
        ASSERT_EQ(r.status, 255) << len;
        ASSERT_EQ(r.err, cut + ": unexpected end of file\n") << len;
        // The destination exists only once the whole header was read: a cut inside the header
        // fails before the output is made.
        ASSERT_EQ(file_exists(out), len >= header) << len;
        const Bytes got = read_bytes(out);
        ASSERT_LE(got.size(), data.size()) << len;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << len;
        // A cut that keeps at least one byte of the 8-byte trailer has all the deflated data, so
        // the output must be complete even though the process still fails.
        if (len + 8 > whole.size() && len >= whole.size() - 8) {
            ASSERT_TRUE(got == data) << "cut in the trailer: all data written, " << len;
        }
    }
}

/*
 * The counters are 32-bit and wrap modulo 2^32, as the gzip trailer's
 * length does.  Each routine starts just below 2^31 and just below 2^32.
 */
TEST(Counters, WrapModulo2To32)
{
    ScratchDir dir;
    const std::string in = dir.file("in");
    write_file(in, text(40000));
    // Each start is 100 below a boundary, so every addition crosses 2^31 (signed overflow as
    // int32) or 2^32 (unsigned wrap).
    const uint32_t starts[] = {0x7fffffffu - 100, 0xffffffffu - 100};
    for (uint32_t start : starts) {
        const int32_t as_int = (int32_t)start;
        SCOPED_TRACE(start);

        clear_bufs();
        ifd = open(in.c_str(), O_RDONLY);
        bytes_in = as_int;
        // The file holds 40000 bytes, at least INBUFSIZ, so the refill loads a full buffer and
        // adds INBUFSIZ to the counter.
        fill_inbuf(0);
        EXPECT_EQ((uint32_t)bytes_in, start + INBUFSIZ);
        close(ifd);

        ofd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Setting outcnt makes WSIZE pending bytes in the window; their content does not matter,
        // only that flush_window adds WSIZE to bytes_out.
        outcnt = WSIZE;
        bytes_out = as_int;
        flush_window();
        EXPECT_EQ((uint32_t)bytes_out, start + WSIZE);
        outcnt = OUTBUFSIZ;
        flush_outbuf();
        EXPECT_EQ((uint32_t)bytes_out, start + WSIZE + OUTBUFSIZ);

        ifd = open(in.c_str(), O_RDONLY);
        bytes_in = as_int;
        EXPECT_EQ(file_read((char *)window, 32768), 32768);
        EXPECT_EQ((uint32_t)bytes_in, start + 32768);
        close(ifd);

        ifd = open(in.c_str(), O_RDONLY);
        clear_bufs();
        // fill_inbuf loads the start of the file and copy writes that buffer and then the rest, so
        // bytes_out grows by all 40000 bytes and copy leaves bytes_in equal to bytes_out.
        fill_inbuf(0);
        bytes_out = as_int;
        copy(ifd, ofd);
        EXPECT_EQ((uint32_t)bytes_out, start + 40000);
        EXPECT_EQ(bytes_in, bytes_out);
        close(ifd);
        close(ofd);
    }
    // Clears the buffers so later tests in this process do not start from counters near the
    // boundaries.
    clear_bufs();
}
