/*
 * fast_plain_test.cpp: the engine and its reference build without fast
 * paths (word refills of the decoder's bit buffer, word copies of
 * matches, the folded and sliced CRC, the match finder's shortcuts) must
 * leave exactly the same things behind: the same files, byte for byte,
 * the same results, the same messages, the same exit status.
 *
 * Each case is a sequence of compress() calls run in one process by
 * engine_ops, once per build, on a generated corpus: runs, colliding hash
 * codes, matches at distances around 4096 and 32506, members whose ends
 * fall around the 32768-byte input load, outside producers' streams,
 * truncated and damaged members, and decoding followed by encoding.
 */
#include "engine/deflate_format.h"
#include "engine/engine.h"
#include "engine_test_util.h"
#include "binary_like.h"
#include "run_lengths.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

/* ---- Running both builds ------------------------------------------------ */

struct Outcome {
    int status = -1;
    std::string out, err;
    std::map<std::string, Bytes> files;
};

static std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

static Outcome run_ops(const char *program, const std::string &outdir, const std::vector<std::string> &ops)
{
    mkdir(outdir.c_str(), 0700);
    std::string cmd = std::string("'") + program + "' '" + outdir + "'";
    for (const std::string &op : ops)
        cmd += " '" + op + "'";
    const std::string out_file = outdir + ".stdout", err_file = outdir + ".stderr";
    Outcome o;
    o.status = run_shell(cmd + " >'" + out_file + "' 2>'" + err_file + "'");
    Bytes out = read_bytes(out_file), err = read_bytes(err_file);
    o.out = replace_all(std::string(out.begin(), out.end()), outdir, "OUT");
    o.err = replace_all(std::string(err.begin(), err.end()), outdir, "OUT");
    if (DIR *d = opendir(outdir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                o.files[e->d_name] = read_bytes(outdir + "/" + e->d_name);
        closedir(d);
    }
    return o;
}

/* Runs ops through both builds and expects the same outcome; returns the engine's. */
static Outcome same_in_both(const ScratchDir &dir, const std::string &name, const std::vector<std::string> &ops)
{
    Outcome fast = run_ops(KV_ENGINE_OPS, dir.file(name + ".fast"), ops);
    Outcome plain = run_ops(KV_ENGINE_OPS_PLAIN, dir.file(name + ".plain"), ops);
    EXPECT_EQ(fast.status, plain.status) << name;
    EXPECT_EQ(fast.out, plain.out) << name;
    EXPECT_EQ(fast.err, plain.err) << name;
    EXPECT_EQ(fast.files.size(), plain.files.size()) << name;
    for (const auto &f : fast.files) {
        auto p = plain.files.find(f.first);
        EXPECT_TRUE(p != plain.files.end() && p->second == f.second)
            << name << ": " << f.first << " differs (" << f.second.size() << " bytes)";
    }
    return fast;
}

/* ---- The corpus --------------------------------------------------------- */

static void put_run(Bytes &d, size_t n, uint8_t v) { d.insert(d.end(), n, v); }

/* Runs of every length to 300 of colliding values, then long runs across the slide. */
static Bytes runs()
{
    Bytes d;
    append_every_run_length(d);
    put_run(d, 70000, 0);
    d.push_back('x');
    put_run(d, 40000, 0x20);
    return d;
}

/*
 * Bytes that differ by multiples of 32 in the first place of a 3-byte
 * string have the same hash code, so these strings crowd a few chains
 * with entries that only look like matches.
 */
static Bytes collisions()
{
    static const uint8_t first[] = {0x01, 0x21, 0x41, 0x61, 0x81, 0xa1, 0xc1, 0xe1};
    std::mt19937 rng(11);
    Bytes d;
    while (d.size() < (200u << 10)) {
        d.push_back(first[rng() % 8]);
        d.push_back((uint8_t)('a' + rng() % 3));
        d.push_back((uint8_t)('x' + rng() % 2));
        if (rng() % 5 == 0)
            d.push_back((uint8_t)rng());
    }
    return d;
}

/*
 * Random bytes with copies of 3 to 40 bytes from exactly the given
 * distances back, so that matches fall on both sides of a limit.
 */
static Bytes distances(std::initializer_list<unsigned> dists, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned> ds(dists);
    Bytes d;
    while (d.size() < (180u << 10)) {
        for (int i = 0; i < 20; i++)
            d.push_back((uint8_t)rng());
        unsigned dist = ds[rng() % ds.size()];
        if (d.size() > dist) {
            size_t from = d.size() - dist;
            for (unsigned k = 0, n = 3 + rng() % 38; k < n; k++)
                d.push_back(d[from + k]);
        }
    }
    return d;
}

/* Words, lines and numbers: text that matches at all lengths. */
static Bytes text(size_t size, unsigned seed)
{
    static const char *words[] = {"the", "window", "install", "member", "block", "length", "distance",
                                  "table", "return", "static", "unsigned", "int", "if", "for", "while",
                                  "const", "char", "buffer", "of", "and", "to", "a"};
    std::mt19937 rng(seed);
    Bytes d;
    while (d.size() < size) {
        unsigned r = rng() % 22;
        for (const char *w = words[(r * r) / 22]; *w; w++)
            d.push_back((uint8_t)*w);
        d.push_back(rng() % 9 == 0 ? '\n' : ' ');
        if (rng() % 31 == 0)
            for (char c : std::to_string(rng() % 100000))
                d.push_back((uint8_t)c);
    }
    d.resize(size);
    return d;
}

static Bytes random_bytes(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes d(size);
    for (uint8_t &b : d)
        b = (uint8_t)rng();
    return d;
}

/* Records, noise, near and far copies and zero runs, like executables. */
static Bytes binary(size_t size, unsigned seed)
{
    Bytes d = binary_like(size, seed, {40000, 32000, 4, 300, 1, 40});
    d.resize(size);
    return d;
}

/*
 * A long match taken just before the window's first refill inserts
 * positions whose 8- and 16-byte prefixes run past the 65536 bytes read
 * so far: into the window's spare bytes, which the next input replaces
 * once the window slides.  Later, a nearer decoy match of 20 bytes makes
 * the search look only at entries sharing 16 bytes, and the entry that
 * wins (40 bytes) is one of those positions.
 */
static Bytes prefix_past_first_load()
{
    std::mt19937 rng(61);
    Bytes d(100000);
    for (uint8_t &b : d)
        b = (uint8_t)rng();
    Bytes block(300);
    for (uint8_t &b : block)
        b = (uint8_t)rng();
    std::copy(block.begin(), block.end(), d.begin() + 40000);
    std::copy(block.begin(), block.end(), d.begin() + 65270);
    std::copy(block.begin() + 251, block.begin() + 271, d.begin() + 85000);
    std::copy(block.begin() + 251, block.begin() + 291, d.begin() + 90000);
    return d;
}

/*
 * Stretches of random bytes and of text in turn, longer than the window's
 * half: the match finder drops its prefix chains on the random stretches
 * and takes them up again on the text.
 */
static Bytes random_and_text()
{
    Bytes d;
    for (unsigned i = 0; i < 6; i++) {
        Bytes r = random_bytes(40000 + 3000 * i, 70 + i), t = text(45000 + 2000 * i, 80 + i);
        d.insert(d.end(), r.begin(), r.end());
        d.insert(d.end(), t.begin(), t.end());
    }
    return d;
}

/* ---- The cases ---------------------------------------------------------- */

/*
 * Every file compressed and the member decompressed again, all in one
 * process, the window and the CRC register carrying from call to call.
 */
TEST(FastPlain, RoundTripsOfTheCorpusInOneProcess)
{
    ScratchDir dir;
    const std::vector<std::pair<const char *, Bytes>> corpus = {
        {"empty", {}},
        {"one", {'a'}},
        {"short261", text(261, 1)},
        {"short263", text(263, 2)},
        {"runs", runs()},
        {"collisions", collisions()},
        {"near4096", distances({4094, 4095, 4096, 4097, 4098}, 3)},
        {"near32506", distances({32504, 32505, 32506, 32507, 32508, 32768}, 4)},
        {"text", text(300u << 10, 5)},
        {"binary", binary(300u << 10, 6)},
        {"random", random_bytes(100u << 10, 7)},
        {"window", text(65536, 8)},
        {"window_plus", binary(65536 + 262, 9)},
        {"prefix_past_load", prefix_past_first_load()},
        {"random_and_text", random_and_text()},
    };
    std::vector<std::string> ops;
    for (const auto &c : corpus) {
        write_file(dir.file(c.first), c.second);
        ops.push_back("0:" + dir.file(c.first) + ":@" + c.first + ".gz");
        ops.push_back("1:@" + std::string(c.first) + ".gz:@" + c.first + ".back");
    }
    Outcome o = same_in_both(dir, "roundtrip", ops);
    EXPECT_EQ(o.status, 0) << o.err;
    for (const auto &c : corpus)
        EXPECT_TRUE(o.files[std::string(c.first) + ".back"] == c.second) << c.first;
}

/*
 * Streams of an outside encoder at several levels (other block layouts,
 * long codes), decoded one after another and each followed by encoding,
 * which carries the member's MTIME into the new header.
 */
TEST(FastPlain, OutsideStreamsDecodedThenEncoded)
{
    ASSERT_TRUE(have_program("libdeflate-gzip")) << "libdeflate-tools is required";
    ScratchDir dir;
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"text", text(400u << 10, 21)}, {"binary", binary(400u << 10, 22)}, {"runs", runs()}};
    std::vector<std::string> ops;
    for (const auto &in : inputs) {
        write_file(dir.file(in.first), in.second);
        for (int lvl : {1, 6, 12}) {
            const std::string gz = dir.file(in.first + std::to_string(lvl) + ".gz");
            ASSERT_EQ(run_shell("libdeflate-gzip -" + std::to_string(lvl) + " -c '" + dir.file(in.first)
                                  + "' > '" + gz + "'"),
                      0);
            const std::string back = "@" + in.first + std::to_string(lvl);
            ops.push_back("1:" + gz + ":" + back);
            ops.push_back("0:" + back + ":" + back + ".again.gz");
        }
    }
    Outcome o = same_in_both(dir, "outside", ops);
    EXPECT_EQ(o.status, 0) << o.err;
    for (const auto &in : inputs)
        EXPECT_TRUE(o.files[in.first + "12"] == in.second) << in.first;
}

/*
 * Crafted streams of fixed blocks with every match length from 3 to 40 at
 * distances from 32740 to 32768, whose source lies ahead of the write
 * position in the window's ring and overlaps the copy, at every offset
 * of the ring; and short distances 1 to 9 for the same lengths.  The
 * expected bytes come from copying one byte at a time.  Both of the
 * decoder's loops run them: the one for this processor and the portable.
 */
TEST(FastPlain, MatchCopiesAtEveryDistanceClassAndRingOffset)
{
    ScratchDir dir;
    std::mt19937 rng(51);
    std::vector<std::string> ops;
    for (int file = 0; file < 3; file++) {
        BitWriter bw;
        Bytes out;
        bw.bits(1, 1); /* last block */
        bw.bits(1, 2); /* fixed codes */
        auto literal = [&](uint8_t v) {
            fixed_literal(bw, v);
            out.push_back(v);
        };
        auto match = [&](unsigned len, unsigned dist) {
            fixed_match(bw, len, dist);
            for (unsigned i = 0; i < len; i++)
                out.push_back(out[out.size() - dist]);
        };
        for (int i = 0; i < 32768 + 1000 * file; i++)
            literal((uint8_t)rng());
        while (out.size() < 200000) {
            const unsigned len = 3 + rng() % 38;
            match(len, rng() % 2 ? 32740 + rng() % 29 : 1 + rng() % 9);
            literal((uint8_t)rng());
        }
        fixed_literal(bw, 256);
        const std::string name = "copies" + std::to_string(file);
        write_file(dir.file(name + ".gz"), gzip_member(bw.finish(), crc32_of(out), (uint32_t)out.size(), 0, {}));
        write_file(dir.file(name), out);
        ops.push_back("1:" + dir.file(name + ".gz") + ":@" + name);
    }
    std::vector<std::string> portable_ops(ops);
    portable_ops.insert(portable_ops.begin(), "portable");
    for (const auto &run : {std::make_pair("copies", ops), std::make_pair("copies_portable", portable_ops)}) {
        Outcome o = same_in_both(dir, run.first, run.second);
        EXPECT_EQ(o.status, 0) << o.err;
        for (int file = 0; file < 3; file++) {
            const std::string name = "copies" + std::to_string(file);
            EXPECT_TRUE(o.files[name] == read_bytes(dir.file(name))) << run.first << ": " << name;
        }
    }
}

/* Our member of data (as compress() writes it for a source named name). */
static Bytes member_of(const ScratchDir &dir, const std::string &name, const Bytes &data)
{
    write_file(dir.file(name), data);
    const std::string gz = dir.file(name + ".gz");
    run_shell("rm -f '" + gz + "'");
    EXPECT_EQ(compress(dir.file(name).c_str(), gz.c_str(), 0), 0);
    return read_bytes(gz);
}

/*
 * Members whose last bytes fall around the end of the first 32768-byte
 * load of inbuf: stored ones (random data, whose member size follows the
 * input size) and compressed ones (text, by search), alone, followed by a
 * second member, by two stray bytes, and by one stray byte (which ends
 * the process in the header reader).
 */
TEST(FastPlain, MembersEndingAroundTheInputLoad)
{
    ScratchDir dir;
    std::vector<Bytes> members;
    const size_t overhead = member_of(dir, "m", random_bytes(30000, 1)).size() - 30000;
    for (size_t target = 32760; target <= 32776; target++) {
        Bytes m = member_of(dir, "m", random_bytes(target - overhead, (unsigned)target));
        ASSERT_EQ(m.size(), target);
        members.push_back(m);
    }
    /* Text prefixes whose compressed member grows past 32768 a few bytes a step. */
    const Bytes t = text(200u << 10, 31);
    size_t lo = 1000, hi = t.size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        (member_of(dir, "t", Bytes(t.begin(), t.begin() + (long)mid)).size() < 32760 ? lo : hi) = mid;
    }
    for (size_t len = hi; members.size() < 30; len += 3)
        members.push_back(member_of(dir, "t", Bytes(t.begin(), t.begin() + (long)len)));

    const Bytes second = member_of(dir, "s", text(5000, 32));
    std::vector<std::string> ops, one_stray;
    for (size_t i = 0; i < members.size(); i++) {
        const std::string base = "m" + std::to_string(i);
        Bytes two = members[i];
        two.insert(two.end(), second.begin(), second.end());
        Bytes garbage = members[i];
        garbage.push_back(0x42);
        garbage.push_back(0x43);
        Bytes stray = members[i];
        stray.push_back(0x1f);
        write_file(dir.file(base), members[i]);
        write_file(dir.file(base + "two"), two);
        write_file(dir.file(base + "garbage"), garbage);
        write_file(dir.file(base + "stray"), stray);
        for (const char *kind : {"", "two", "garbage"})
            ops.push_back("1:" + dir.file(base + kind) + ":@" + base + kind);
        one_stray.push_back("1:" + dir.file(base + "stray") + ":@" + base + "stray");
    }
    Outcome o = same_in_both(dir, "load", ops);
    EXPECT_EQ(o.status, 0) << o.err;
    /* The stray byte ends the process: one run per file. */
    for (size_t i = 0; i < one_stray.size(); i += 7) {
        Outcome s = same_in_both(dir, "stray" + std::to_string(i), {one_stray[i]});
        EXPECT_NE(s.status, 0);
        EXPECT_NE(s.err.find("unexpected end of file"), std::string::npos) << s.err;
    }
}

/*
 * A gzip member of dynamic blocks whose codes are as deep as the format
 * allows, every symbol of them in use: literal/length codes to 15 bits,
 * which huft_build's tables reach through a sub-table, and distance codes
 * to 15 bits, through two; random literals and matches in between.
 */
struct DeepMember {
    Bytes member, out; /* the gzip member, and what it decodes to */
};

static DeepMember deep_code_member(unsigned seed, size_t at_least)
{
    std::mt19937 rng(seed);
    BitWriter w;
    Bytes out;
    for (int block = 0; w.out.size() < at_least; block++) {
        std::vector<unsigned> lit = deep_code(rng, L_CODES), dist = deep_code(rng, D_CODES);
        if (*std::max_element(lit.begin(), lit.end()) < 15 || *std::max_element(dist.begin(), dist.end()) < 13)
            continue;
        std::vector<unsigned> all(lit);
        all.insert(all.end(), dist.begin(), dist.end());
        const bool last = w.out.size() + 40000 >= at_least;
        dynamic_header(w, last, L_CODES, D_CODES, default_cl(), plain_lengths(all));
        const std::vector<unsigned> lcodes = canonical(lit), dcodes = canonical(dist);
        for (int i = 0; i < 30000; i++) {
            if (out.empty() || rng() % 3 == 0) {
                const unsigned sym = rng() % LITERALS;
                w.code(lcodes[sym], lit[sym]);
                out.push_back((uint8_t)sym);
                continue;
            }
            const unsigned lsym = rng() % (L_CODES - LITERALS - 1);
            const unsigned len = cplens[lsym] + (cplext[lsym] ? (unsigned)rng() % (1u << cplext[lsym]) : 0);
            unsigned dsym = rng() % D_CODES;
            while (cpdist[dsym] > out.size())
                dsym--;
            unsigned d = cpdist[dsym] + (unsigned)rng() % (1u << cpdext[dsym]);
            if (d > out.size())
                d = (unsigned)out.size();
            w.code(lcodes[END_BLOCK + 1 + lsym], lit[END_BLOCK + 1 + lsym]);
            w.bits(len - cplens[lsym], cplext[lsym]);
            w.code(dcodes[dsym], dist[dsym]);
            w.bits(d - cpdist[dsym], cpdext[dsym]);
            for (unsigned j = 0; j < len; j++)
                out.push_back(out[out.size() - d]);
        }
        w.code(lcodes[END_BLOCK], lit[END_BLOCK]);
        if (last)
            break;
    }
    return {gzip_member(w.finish(), crc32_of(out), (uint32_t)out.size()), out};
}

/*
 * Codes near the end of each load go through the plain reader's steps,
 * which fetch input a byte at a time, exactly as far as huft_build's
 * tables take them.  Members of the deepest codes, whole and cut at every
 * byte around the ends of the first two loads: both builds leave the same
 * things behind.
 */
TEST(FastPlain, DeepCodesAcrossTheLoadEnds)
{
    ScratchDir dir;
    for (unsigned seed : {51u, 52u}) {
        const DeepMember deep = deep_code_member(seed, 3 * 32768);
        const Bytes &m = deep.member;
        ASSERT_GT(m.size(), 2u * 32768 + 64);

        const std::string whole = "deep" + std::to_string(seed);
        write_file(dir.file(whole), m);
        Outcome o = same_in_both(dir, whole, {"1:" + dir.file(whole) + ":@out"});
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_EQ(o.files["out"], deep.out);

        for (size_t load_end : {(size_t)32768, (size_t)65536}) {
            for (size_t cut = load_end - 12; cut <= load_end + 12; cut++) {
                const std::string name = whole + "cut" + std::to_string(cut);
                write_file(dir.file(name), Bytes(m.begin(), m.begin() + (long)cut));
                Outcome c = same_in_both(dir, name, {"1:" + dir.file(name) + ":@out"});
                EXPECT_NE(c.status, 0) << name;
            }
        }
    }
}

/*
 * Damaged members: cut at points around the load and inside the trailer,
 * and with a byte changed; each ends the process with the same message
 * and leaves the same partial output in both builds, with the decoder's
 * loop for this processor and with its portable one.
 */
TEST(FastPlain, TruncatedAndDamagedMembersFailAlike)
{
    ScratchDir dir;
    Bytes data = binary(200u << 10, 41), noise = random_bytes(40u << 10, 42);
    data.insert(data.begin() + 50000, noise.begin(), noise.end());
    const Bytes m = member_of(dir, "big", data);
    ASSERT_GT(m.size(), 70000u);
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases;
    for (size_t cut : {(size_t)12, (size_t)1000, (size_t)32767, (size_t)32768, (size_t)32769,
                       (size_t)32775, (size_t)65536, m.size() - 9, m.size() - 8, m.size() - 1})
        cases.push_back({"cut" + std::to_string(cut), Bytes(m.begin(), m.begin() + (long)cut)});
    for (size_t at : {(size_t)100, (size_t)32770, m.size() / 2, m.size() - 5}) {
        Bytes d = m;
        d[at] ^= 0x10;
        cases.push_back({"flip" + std::to_string(at), d});
    }
    for (const Case &c : cases) {
        write_file(dir.file(c.name), c.data);
        for (const std::string loop : {"", "portable"}) {
            std::vector<std::string> ops = {"1:" + dir.file(c.name) + ":@out"};
            if (!loop.empty())
                ops.insert(ops.begin(), loop);
            Outcome o = same_in_both(dir, c.name + loop, ops);
            EXPECT_NE(o.status, 0) << c.name << loop;
            EXPECT_FALSE(o.err.empty()) << c.name << loop;
        }
    }
}
