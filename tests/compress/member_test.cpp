/*
 * member_test.cpp: whole gzip members written by compress() in mode 0:
 * exact header and stream bytes of small inputs, and round trips of a
 * varied corpus through our own decoder, libdeflate-gunzip and 7-Zip.
 */
#include "compress_test_util.h"
#include "processes.h"

#include "engine/engine.h"
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static uint32_t crc_of(const Bytes &d)
{
    // The call with no data restarts the running CRC, so the result covers d alone and not bytes
    // from an earlier compression in this process.
    updcrc(nullptr, 0);
    return updcrc(d.data(), (unsigned)d.size());
}

static void append(Bytes &to, const Bytes &from)
{
    for (uint8_t b : from)
        to.push_back(b);
}

static Bytes header_for(const std::string &name, uint32_t mtime = 0)
{
    // The magic 1f 8b, method 8, flag 0x08 (a NUL-terminated name follows), MTIME little-endian,
    // then the XFL and OS bytes the compressor writes (2 and 11).
    Bytes h = {0x1f, 0x8b, 8, 0x08, (uint8_t)mtime, (uint8_t)(mtime >> 8),
               (uint8_t)(mtime >> 16), (uint8_t)(mtime >> 24), 2, 11};
    for (char ch : name)
        h.push_back((uint8_t)ch);
    h.push_back(0);
    return h;
}

static Bytes trailer_for(const Bytes &d)
{
    // CRC-32 and then the input size, each as four little-endian bytes.
    uint32_t c = crc_of(d), n = (uint32_t)d.size();
    return {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24),
            (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
}

/* Fixed-code helpers for hand-derived streams. */
static void lit(bit_packer &p, unsigned c)
{
    // Literals 0 to 143 have 8-bit fixed codes from 0x30 and 144 to 255 have 9-bit codes from
    // 0x190; for example, 'a' (0x61) gives 0x91.
    if (c <= 143)
        p.code(0x30 + c, 8);
    else
        p.code(0x190 + c - 144, 9);
}

TEST(Member, EmptyInputIsHeaderEndOfBlockAndZeroTrailer)
{
    Bytes out = compress_bytes({}, "empty.txt");
    Bytes want = header_for("empty.txt");
    // A final fixed block holding only end-of-block: bits 1, 01 and seven zeros give 03 00; the
    // CRC and size of no bytes are both zero.
    Bytes tail = {0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    append(want, tail);
    EXPECT_EQ(out, want);
}

TEST(Member, SmallInputsGiveHandDerivedFixedBlocks)
{
    struct item {
        const char *what;
        Bytes input;
        Bytes stream;
    };
    std::vector<item> cases;
    // Bits 1, 1, 0, code 0x91 written MSB first and the 7-bit end-of-block pack least significant
    // bit first into 0x4B 0x04 0x00 (18 bits).
    cases.push_back({"one byte 0x61", {0x61}, {0x4B, 0x04, 0x00}});
    {
        /* abcabcabc: literals a b c a, then length 5 (code 259) at distance 3 (code 2). */
        bit_packer p;
        // BFINAL 1, then BTYPE 1 (fixed codes) as a two-bit field.
        p.field(1, 1);
        p.field(1, 2);
        for (char c : std::string("abca"))
            lit(p, (uint8_t)c);
        // Length code 259 stands for length 5 and is sent as the 7-bit code 3; it copies "bcabc"
        // from 3 back.
        p.code(259 - 256, 7);
        p.code(2, 5);
        // End-of-block, symbol 256, whose 7-bit fixed code is 0.
        p.code(0, 7);
        cases.push_back({"abcabcabc", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}, p.out});
    }
    for (const item &c : cases) {
        Bytes out = compress_bytes(c.input, "s.txt");
        Bytes want = header_for("s.txt");
        append(want, c.stream);
        Bytes tr = trailer_for(c.input);
        append(want, tr);
        EXPECT_EQ(out, want) << c.what;
    }
}

/* Runs body in a forked child (fresh process state); returns its status. */
template <class F> static int in_child(F body)
{
    temp_path(""); /* the scratch folder belongs to this process, which removes it */
    // An ASSERT failing inside body only returns from body; HasFailure still makes the child exit
    // with 1.
    ChildResult r = run_in_child([&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    // 100 marks a child that did not exit normally, for example one killed by a signal.
    return r.exited ? r.status : 100;
}

TEST(Member, HeaderFieldsAndBaseNameRule)
{
    EXPECT_EQ(in_child([] {
                  // Runs in a child because time_stamp and ifname are process-wide and would
                  // change the MTIME other tests expect.
                  time_stamp = 0;
                  /* The stored name is what follows the last '/', '\' or ':'. */
                  strcpy(ifname, "C:\\a/b\\c.txt");
                  EXPECT_STREQ(xbasename(ifname), "c.txt");
                  Bytes out = compress_bytes({'x'}, "c.txt");
                  ASSERT_GE(out.size(), 10u);
                  EXPECT_EQ(out[3], 0x08);
                  // Bytes 4 to 7 are MTIME, which is zero after time_stamp = 0.
                  EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
                  EXPECT_EQ(out[8], 2);
                  EXPECT_EQ(out[9], 11);
              }),
              0);
}

TEST(Member, SourcePathWithDriveAndMixedSeparatorsStoresBaseName)
{
    EXPECT_EQ(in_child([] {
                  /* Write via a native path with a drive; the platform maps it. */
                  setenv("HOME", temp_path("home").c_str(), 1);
                  mkdir(temp_path("home").c_str(), 0700);
                  std::string src = "C:\\a/b\\c.txt";
                  std::string dst = "C:\\c.txt.gz";
                  /* Create the source through the engine's own path mapping. */
                  char host[512];
                  ASSERT_NE(os_host_path("C:\\a", host, sizeof host, true), nullptr);
                  mkdir(host, 0700);
                  ASSERT_NE(os_host_path("C:\\a/b", host, sizeof host, true), nullptr);
                  mkdir(host, 0700);
                  ASSERT_NE(os_host_path(src.c_str(), host, sizeof host, true), nullptr);
                  write_file(host, Bytes{'h', 'i'});
                  ASSERT_EQ(compress(src.c_str(), dst.c_str(), 0), 0);
                  ASSERT_NE(os_host_path(dst.c_str(), host, sizeof host, true), nullptr);
                  Bytes out = read_bytes(host);
                  ASSERT_GE(out.size(), 16u);
                  // The FNAME field starts right after the 10 fixed header bytes and keeps only
                  // the base name and its NUL.
                  EXPECT_EQ(std::string(out.begin() + 10, out.begin() + 16), std::string("c.txt\0", 6));
              }),
              0);
}

TEST(Member, MtimeIsZeroFreshAndRepeatsTheLastDecodedHeader)
{
    EXPECT_EQ(in_child([] {
                  Bytes first = compress_bytes({'a', 'b'}, "m.txt");
                  ASSERT_GE(first.size(), 8u);
                  EXPECT_EQ(first[4] | first[5] | first[6] | first[7], 0);
                  /* Give the member an MTIME of 0x12345678 and decode it. */
                  Bytes patched = first;
                  patched[4] = 0x78, patched[5] = 0x56, patched[6] = 0x34, patched[7] = 0x12;
                  std::string gz = temp_path("mt.gz"), back = temp_path("mt.out");
                  write_file(gz, patched);
                  unlink(back.c_str());
                  // Mode 1 decodes; decoding this header leaves its MTIME behind for the next
                  // compression in the process.
                  ASSERT_EQ(compress(gz.c_str(), back.c_str(), 1), 0);
                  Bytes second = compress_bytes({'a', 'b'}, "m2.txt");
                  ASSERT_GE(second.size(), 8u);
                  // The second member carries the decoded 0x12345678, least significant byte
                  // first.
                  EXPECT_EQ(second[4], 0x78);
                  EXPECT_EQ(second[5], 0x56);
                  EXPECT_EQ(second[6], 0x34);
                  EXPECT_EQ(second[7], 0x12);
              }),
              0);
}

/* A varied corpus, deterministic. */
static std::vector<std::pair<std::string, Bytes>> corpus()
{
    std::vector<std::pair<std::string, Bytes>> c;
    std::mt19937 rng(12345);
    c.push_back({"empty", {}});
    c.push_back({"one", {0x7f}});
    Bytes text;
    const char *words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ", "\n"};
    while (text.size() < 200000)
        for (char ch : std::string(words[rng() % 9]))
            text.push_back((uint8_t)ch);
    c.push_back({"text", text});
    Bytes bin;
    for (int i = 0; i < 150000; i++)
        bin.push_back((uint8_t)((i % 251) ^ ((i >> 9) * 7) ^ (rng() % 4 == 0 ? rng() : 0)));
    c.push_back({"binary", bin});
    Bytes rnd(100000);
    for (auto &b : rnd)
        b = (uint8_t)rng();
    c.push_back({"random", rnd});
    c.push_back({"runs", Bytes(300000, 0x20)});
    /* Fibonacci symbol counts: Huffman lengths beyond 15 bits, which must be limited. */
    Bytes fib;
    // Counts run 1, 1, 2, 3, 5, ..., up to 121393 for the 26th symbol, about 318000 bytes in all;
    // each symbol byte is sym * 9, and shuffling keeps matches rare.
    for (unsigned a = 1, b = 1, sym = 0; sym < 26; sym++, b += a, a = b - a)
        for (unsigned k = 0; k < a; k++)
            fib.push_back((uint8_t)(sym * 9));
    std::shuffle(fib.begin(), fib.end(), rng);
    c.push_back({"fibonacci", fib});
    // Random bytes, then text, then a 70000-byte zero run, so the block choices change inside one
    // member.
    Bytes mixed = rnd;
    append(mixed, text);
    append(mixed, Bytes(70000, 0));
    c.push_back({"mixed", mixed});
    return c;
}

// system gives 0 only when the shell command exits with status 0, so a missing tool also fails the
// test.
static bool tool_ok(const std::string &cmd) { return system(cmd.c_str()) == 0; }

TEST(Member, RoundTripsThroughOwnDecoderAndOutsideTools)
{
    for (auto &item : corpus()) {
        const std::string &n = item.first;
        Bytes gz = compress_bytes(item.second, n);
        ASSERT_FALSE(gz.empty()) << n;
        // The member that compress_bytes has just written, under the same path it used.
        std::string gzp = temp_path(n + ".gz");

        std::string own = temp_path(n + ".own");
        unlink(own.c_str());
        ASSERT_EQ(compress(gzp.c_str(), own.c_str(), 1), 0) << n;
        EXPECT_EQ(read_bytes(own), item.second) << n;

        std::string ld = temp_path(n + ".ld");
        ASSERT_TRUE(tool_ok("libdeflate-gunzip -c '" + gzp + "' > '" + ld + "'")) << n;
        EXPECT_EQ(read_bytes(ld), item.second) << n;

        std::string zd = temp_path("7z_" + n);
        // 7zz t checks the member's integrity first; extraction then names the output after the
        // stored FNAME, n.
        ASSERT_TRUE(tool_ok("7zz t '" + gzp + "' >/dev/null")) << n;
        // rm -rf clears output left from an earlier run, so a stale file cannot pass the
        // comparison.
        ASSERT_TRUE(tool_ok("rm -rf '" + zd + "' && 7zz e -y -o'" + zd + "' '" + gzp + "' >/dev/null")) << n;
        EXPECT_EQ(read_bytes(zd + "/" + n), item.second) << n;
    }
}

TEST(Member, ManySmallFilesInOneProcess)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 40; i++) {
        // Sizes range from 0 to 2999 bytes, so some inputs may be empty.
        Bytes d(rng() % 3000);
        for (auto &b : d)
            b = (uint8_t)("abcd efgh"[rng() % 9]);
        std::string n = "small" + std::to_string(i);
        compress_bytes(d, n);
        std::string own = temp_path(n + ".own");
        unlink(own.c_str());
        // Decodes the .gz that compress_bytes left behind; running 40 compressions in one process
        // checks that state left by one does not spoil the next.
        ASSERT_EQ(compress(temp_path(n + ".gz").c_str(), own.c_str(), 1), 0);
        EXPECT_EQ(read_bytes(own), d) << n;
    }
}
