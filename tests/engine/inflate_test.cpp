/* inflate_test.cpp: the block decoder on crafted DEFLATE bit streams. */
#include "engine/cpu_features.h"
#include "engine/inflate.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

/* Decodes stream with inflate() from a file; keeps what was flushed. */
struct Decoded {
    int result = -1;
    Bytes out;
    uint32_t inptr = 0;
    unsigned bk = 0;
    std::string err;
};

Decoded decode(const Bytes &stream)
{
    ScratchDir dir;
    write_file(dir.file("in"), stream);
    clear_bufs();
    ifd = open(dir.file("in").c_str(), O_RDONLY);
    ofd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    strcpy(ifname, "in");
    testing::internal::CaptureStderr();
    Decoded d;
    d.result = inflate();
    d.err = testing::internal::GetCapturedStderr();
    d.inptr = inptr;
    d.bk = bk;
    close(ifd);
    close(ofd);
    d.out = read_bytes(dir.file("out"));
    return d;
}

/* Either the stream decodes to out (result 0), or it is refused as bad data (result 1). */
void expect_good_or_bad(const Decoded &d, bool good, const std::string &out)
{
    if (good) {
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.out, to_bytes(out));
    } else {
        EXPECT_EQ(d.result, 1);
    }
}

/* The small dynamic code used below: 'a' 1 bit, 256 and 257 two bits. */
struct SmallCode {
    std::vector<unsigned> lit = std::vector<unsigned>(258, 0);
    std::vector<unsigned> dist = {1};
    SmallCode()
    {
        lit['a'] = 1;
        lit[256] = 2;
        lit[257] = 2;
    }
    std::vector<unsigned> all() const
    {
        std::vector<unsigned> v(lit);
        v.insert(v.end(), dist.begin(), dist.end());
        return v;
    }
};

void send(BitWriter &w, const std::vector<unsigned> &len, unsigned sym)
{
    w.code(canonical(len)[sym], len[sym]);
}

} // namespace

TEST(Inflate, MinimalStreams)
{
    Decoded d = decode({0x03, 0x00, 0xAA});
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.inptr, 2u);
    EXPECT_EQ(d.bk, 6u);

    d = decode({0x01, 0x00, 0x00, 0xFF, 0xFF, 0xAA});
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.inptr, 5u);
}

TEST(Inflate, BadBlocks)
{
    const struct {
        Bytes stream;
        int result;
    } cases[] = {
        {{0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}, 1}, /* complement wrong */
        {{0x01, 0x05, 0x00, 0x05, 0x00, 1, 2, 3, 4, 5}, 1},
        {{0x07, 0x00}, 2}, /* block type 3 */
    };
    for (const auto &c : cases) {
        Decoded d = decode(c.stream);
        EXPECT_EQ(d.result, c.result);
        EXPECT_TRUE(d.out.empty());
    }
}

TEST(Inflate, MatchRepeatsLastByte)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'x');
    fixed_match(w, 258, 1);
    fixed_literal(w, 256);
    Decoded d = decode(w.finish());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, Bytes(259, 'x'));
}

/* Stored data, then a match that wraps the window end; both as one reference. */
TEST(Inflate, WindowWrapAndLongStoredBlock)
{
    std::mt19937 rng(7);
    Bytes data(32758);
    for (auto &b : data)
        b = (uint8_t)rng();
    BitWriter w;
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits((uint32_t)data.size(), 16);
    w.bits(~(uint32_t)data.size() & 0xffff, 16);
    for (uint8_t b : data)
        w.bits(b, 8);
    w.bits(0, 1);
    w.bits(1, 2);
    fixed_match(w, 20, 100);
    fixed_literal(w, 256);
    Bytes big(65535);
    for (auto &b : big)
        b = (uint8_t)rng();
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    w.bits(65535, 16);
    w.bits(0, 16);
    for (uint8_t b : big)
        w.bits(b, 8);

    Bytes expect = data;
    for (int i = 0; i < 20; i++)
        expect.push_back(expect[expect.size() - 100]);
    expect.insert(expect.end(), big.begin(), big.end());
    Decoded d = decode(w.finish());
    EXPECT_EQ(d.result, 0);
    ASSERT_EQ(d.out.size(), expect.size());
    EXPECT_TRUE(d.out == expect);
}

TEST(Inflate, FixedInvalidSymbols)
{
    for (int which = 0; which < 2; which++) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_literal(w, 'q');
        if (which == 0) {
            fixed_literal(w, 286);
        } else {
            fixed_literal(w, 257);
            fixed_distance(w, 30);
        }
        fixed_literal(w, 256);
        EXPECT_EQ(decode(w.finish()).result, 1) << which;
    }
}

/* A distance before the start of the stream reads what the window holds. */
TEST(Inflate, DistanceBeyondOutputReadsWindow)
{
    for (unsigned i = 0; i < 5; i++)
        window[WSIZE - 5 + i] = (uch)(0xA0 + i);
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_match(w, 3, 5);
    fixed_literal(w, 256);
    Decoded d = decode(w.finish());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, (Bytes{0xA0, 0xA1, 0xA2}));
}

TEST(InflateDynamic, OneBitDistanceCode)
{
    SmallCode c;
    for (unsigned pattern = 0; pattern < 2; pattern++) {
        BitWriter w;
        dynamic_header(w, true, 258, 1, default_cl(), plain_lengths(c.all()));
        send(w, c.lit, 'a');
        send(w, c.lit, 257);
        w.bits(pattern, 1); /* distance symbol 0 is pattern 0 */
        send(w, c.lit, 256);
        Decoded d = decode(w.finish());
        if (pattern == 0) {
            EXPECT_EQ(d.result, 0);
            EXPECT_EQ(d.out, to_bytes("aaaa"));
        } else {
            EXPECT_EQ(d.result, 1);
        }
    }
}

TEST(InflateDynamic, RepeatsInCodeLengths)
{
    /* 'a' 1 bit, 254..257 three bits; eight distances of 3 bits. */
    std::vector<unsigned> lit(258, 0), dist(8, 3);
    lit['a'] = 1;
    for (int s = 254; s < 258; s++)
        lit[s] = 3;
    std::vector<ClSym> syms = {{16, 3}}; /* first symbol 16: six zeros */
    syms.push_back({18, 97 - 6 - 11});  /* the rest up to 'a' */
    syms.push_back({1, 0});
    syms.push_back({18, 127});          /* 98..235 */
    syms.push_back({18, 18 - 11});      /* 236..253 */
    syms.push_back({3, 0});             /* 254 */
    syms.push_back({16, 3});            /* 255..257 and distances 0..2 */
    syms.push_back({3, 0});             /* distance 3 */
    std::vector<unsigned> all(lit);
    all.insert(all.end(), dist.begin(), dist.end());
    for (unsigned over = 0; over < 2; over++) {
        std::vector<ClSym> s = syms;
        s.push_back({16, over ? 2u : 1u}); /* distances 4..7, or one too many */
        BitWriter w;
        dynamic_header(w, true, 258, 8, default_cl(), s);
        send(w, lit, 'a');
        send(w, lit, 257);
        send(w, dist, 0);
        send(w, lit, 256);
        expect_good_or_bad(decode(w.finish()), !over, "aaaa");
    }
}

TEST(InflateDynamic, HeaderCountsOutOfRange)
{
    const struct {
        unsigned hlit, hdist;
    } cases[] = {{30, 0}, {31, 0}, {0, 30}, {0, 31}};
    for (const auto &c : cases) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(c.hlit, 5);
        w.bits(c.hdist, 5);
        w.bits(15, 4);
        for (int i = 0; i < 40; i++)
            w.bits(0x5, 3);
        EXPECT_EQ(decode(w.finish()).result, 1) << c.hlit << "," << c.hdist;
    }
}

TEST(InflateDynamic, BadTrees)
{
    /* Literal code incomplete with 2-bit codes: a message and bad data. */
    std::vector<unsigned> lit(257, 0);
    lit['a'] = 2;
    lit[256] = 2;
    std::vector<unsigned> all(lit);
    all.push_back(1);
    BitWriter w;
    dynamic_header(w, true, 257, 1, default_cl(), plain_lengths(all));
    w.bits(0, 16);
    const Bytes stream = w.finish();
    Decoded d = decode(stream);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.err, " incomplete literal tree\n");

    /* Through a whole file the tree message comes first, then the fatal one. */
    {
        ScratchDir dir;
        const std::string src = dir.file("t.gz"), dst = dir.file("t");
        write_file(src, gzip_member(stream, 0, 0));
        ChildResult r = run_in_child([&] { return compress(src.c_str(), dst.c_str(), 1); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, " incomplete literal tree\n" + src + ": invalid compressed data--format violated\n");
    }

    /* Distance code incomplete with 2-bit codes. */
    SmallCode c;
    c.dist = {2, 2};
    all = c.all();
    BitWriter w2;
    dynamic_header(w2, true, 258, 2, default_cl(), plain_lengths(all));
    w2.bits(0, 16);
    d = decode(w2.finish());
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.err, " incomplete distance tree\n");

    /* Over-subscribed literal code. */
    c = SmallCode();
    c.lit['b'] = 1;
    BitWriter w3;
    dynamic_header(w3, true, 258, 1, default_cl(), plain_lengths(c.all()));
    w3.bits(0, 16);
    EXPECT_EQ(decode(w3.finish()).result, 2);

    /* Over-subscribed and incomplete code-length codes. */
    std::vector<unsigned> cl(19, 1);
    BitWriter w4;
    dynamic_header(w4, true, 257, 1, cl, {});
    EXPECT_EQ(decode(w4.finish()).result, 2);
    cl = std::vector<unsigned>(19, 0);
    cl[0] = 2;
    cl[18] = 2;
    BitWriter w5;
    dynamic_header(w5, true, 257, 1, cl, {});
    d = decode(w5.finish());
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.err, "");
}

/* Codes without any symbol, and the unused half of a one-code code-length code. */
TEST(InflateDynamic, EmptyAndOneSymbolCodes)
{
    /* All code-length lengths zero. */
    BitWriter w;
    dynamic_header(w, true, 257, 1, std::vector<unsigned>(19, 0), {}, 4);
    w.bits(0, 32);
    EXPECT_EQ(decode(w.finish()).result, 1);

    /* A single 1-bit code-length code (symbol 0), read through pattern 1. */
    std::vector<unsigned> cl(19, 0);
    cl[0] = 1;
    BitWriter w2;
    dynamic_header(w2, true, 257, 1, cl, {});
    w2.bits(0, 5);
    w2.bits(0xffffffff, 32);
    EXPECT_EQ(decode(w2.finish()).result, 1);

    /* The same code read through pattern 0 only: every length is zero. */
    BitWriter w3;
    dynamic_header(w3, true, 257, 1, cl, {});
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    w3.bits(0, 32);
    EXPECT_EQ(decode(w3.finish()).result, 1);

    /* No distance code: literals alone decode, a length is bad data. */
    SmallCode c;
    c.dist = {0};
    for (int with_match = 0; with_match < 2; with_match++) {
        BitWriter w4;
        dynamic_header(w4, true, 258, 1, default_cl(), plain_lengths(c.all()));
        send(w4, c.lit, 'a');
        send(w4, c.lit, 'a');
        if (with_match) {
            send(w4, c.lit, 257);
            w4.bits(0, 8);
        }
        send(w4, c.lit, 256);
        expect_good_or_bad(decode(w4.finish()), !with_match, "aa");
    }
}

/* ---- Long streams, through the fast path -------------------------------- */

namespace {

/*
 * A random complete code over the symbols syms (at least two) of an
 * alphabet of n: the leaves of a binary tree grown by splitting, mostly
 * the newest leaf, so that many codes come out long, up to 15 bits.
 */
std::vector<unsigned> random_complete_code(std::mt19937 &rng, unsigned n, const std::vector<unsigned> &syms)
{
    std::vector<unsigned> depth = {0};
    while (depth.size() < syms.size()) {
        size_t pick = rng() % 4 ? depth.size() - 1 : rng() % depth.size();
        while (depth[pick] >= 15)
            pick = rng() % depth.size();
        depth[pick]++;
        depth.push_back(depth[pick]);
    }
    std::shuffle(depth.begin(), depth.end(), rng);
    std::vector<unsigned> len(n, 0);
    for (size_t i = 0; i < syms.size(); i++)
        len[syms[i]] = depth[i];
    return len;
}

/* A stream being written and the bytes that it decodes to. */
struct Stream {
    BitWriter w;
    Bytes out;

    void match(unsigned length, unsigned distance)
    {
        for (unsigned i = 0; i < length; i++)
            out.push_back(out[out.size() - distance]);
    }
};

/*
 * A dynamic block of about count codes: literals and matches through
 * random codes of up to 15 bits over random subsets of the literals, of
 * the length symbols (with their extra bits) and of the distance symbols.
 * Distances reach no further back than the stream's output.
 */
void random_dynamic_block(Stream &s, std::mt19937 &rng, bool last, unsigned count)
{
    std::vector<unsigned> lsyms = {256, 'a'}, dsyms;
    for (unsigned v = 0; v < 256; v++)
        if (v != 'a' && rng() % 3 == 0)
            lsyms.push_back(v);
    for (unsigned l = 257; l < 286; l++)
        if (rng() % 2 || l == 257)
            lsyms.push_back(l);
    for (unsigned d = 0; d < 30; d++)
        if (rng() % 2 || d < 2)
            dsyms.push_back(d);
    const unsigned nl = *std::max_element(lsyms.begin(), lsyms.end()) + 1;
    const unsigned nd = *std::max_element(dsyms.begin(), dsyms.end()) + 1;
    const std::vector<unsigned> lit = random_complete_code(rng, nl, lsyms);
    const std::vector<unsigned> dist = random_complete_code(rng, nd, dsyms);
    std::vector<unsigned> all(lit);
    all.insert(all.end(), dist.begin(), dist.end());
    dynamic_header(s.w, last, nl, nd, default_cl(), plain_lengths(all));

    const std::vector<unsigned> lcodes = canonical(lit), dcodes = canonical(dist);
    std::vector<unsigned> literals, lengths;
    for (unsigned sym : lsyms)
        (sym < 256 ? literals : lengths).push_back(sym);
    lengths.erase(std::find(lengths.begin(), lengths.end(), 256u));
    for (unsigned i = 0; i < count; i++) {
        const unsigned d = dsyms[rng() % dsyms.size()];
        const unsigned dextra = rng() & ((1u << cpdext[d]) - 1);
        if (rng() % 2 && cpdist[d] + dextra <= s.out.size()) {
            const unsigned l = lengths[rng() % lengths.size()];
            const unsigned lextra = rng() & ((1u << cplext[l - 257]) - 1);
            s.w.code(lcodes[l], lit[l]);
            s.w.bits(lextra, cplext[l - 257]);
            s.w.code(dcodes[d], dist[d]);
            s.w.bits(dextra, cpdext[d]);
            s.match(cplens[l - 257] + lextra, cpdist[d] + dextra);
        } else {
            const unsigned v = literals[rng() % literals.size()];
            s.w.code(lcodes[v], lit[v]);
            s.out.push_back((uint8_t)v);
        }
    }
    s.w.code(lcodes[256], lit[256]);
}

/* A fixed block of count codes: literals, and matches up to 32768 back. */
void random_fixed_block(Stream &s, std::mt19937 &rng, unsigned count)
{
    s.w.bits(0, 1);
    s.w.bits(1, 2);
    for (unsigned i = 0; i < count; i++) {
        const unsigned distance = 1 + rng() % (rng() % 2 ? 8 : 32768);
        if (rng() % 2 && distance <= s.out.size()) {
            const unsigned length = 3 + rng() % 256;
            fixed_match(s.w, length, distance);
            s.match(length, distance);
        } else {
            const uint8_t v = (uint8_t)rng();
            fixed_literal(s.w, v);
            s.out.push_back(v);
        }
    }
    fixed_literal(s.w, 256);
}

/* Random blocks of both kinds, none of them last, until out holds min_out bytes. */
Stream random_blocks(unsigned seed, size_t min_out)
{
    std::mt19937 rng(seed);
    Stream s;
    while (s.out.size() < min_out) {
        if (rng() % 4 == 0)
            random_fixed_block(s, rng, 500 + rng() % 3000);
        else
            random_dynamic_block(s, rng, false, 500 + rng() % 8000);
    }
    return s;
}

/* Runs body with the fast loop for this processor, then with its portable one. */
template <class Body> void with_each_loop(Body body)
{
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable loop" : "loop for this processor");
        cpu_features_portable_only(portable);
        body();
    }
    cpu_features_portable_only(false);
}

} // namespace

/*
 * Codes of every length up to 15 bits (sub-tables below both first
 * levels), every length and distance symbol with its extra bits, matches
 * from 1 to 32768 back across the window's end, and block ends of both
 * kinds: the decoded bytes are the ones written, and the stream ends
 * where its last bit lies.
 */
TEST(InflateLong, RandomCodesUpTo15Bits)
{
    with_each_loop([] {
        for (unsigned seed = 1; seed <= 3; seed++) {
            Stream s = random_blocks(seed, 300000);
            std::mt19937 rng(seed);
            random_dynamic_block(s, rng, true, 2000);
            Bytes stream = s.w.finish();
            const size_t size = stream.size();
            stream.insert(stream.end(), 20, 0xA5); /* what follows the stream stays unread */
            Decoded d = decode(stream);
            EXPECT_EQ(d.result, 0) << seed;
            ASSERT_EQ(d.out.size(), s.out.size()) << seed;
            EXPECT_TRUE(d.out == s.out) << seed;
            EXPECT_EQ(d.inptr, size % INBUFSIZ) << seed; /* inptr counts within the last load */
            EXPECT_LT(d.bk, 8u) << seed;
        }
    });
}

/*
 * An invalid code deep in a long stream fails the stream at once: the
 * windows filled before it are in the destination, the bytes after the
 * last of them are not.
 */
TEST(InflateLong, InvalidCodeDeepInAStream)
{
    enum { FIXED_LENGTH_286, FIXED_DISTANCE_30, UNUSED_ONE_BIT_DISTANCE, NO_DISTANCE_CODE };
    with_each_loop([] {
        for (int kind : {FIXED_LENGTH_286, FIXED_DISTANCE_30, UNUSED_ONE_BIT_DISTANCE, NO_DISTANCE_CODE}) {
            Stream s = random_blocks(10 + (unsigned)kind, 100000);
            SmallCode c;
            if (kind == FIXED_LENGTH_286 || kind == FIXED_DISTANCE_30) {
                s.w.bits(1, 1);
                s.w.bits(1, 2);
                for (int i = 0; i < 100; i++) {
                    fixed_literal(s.w, 'z');
                    s.out.push_back('z');
                }
                if (kind == FIXED_LENGTH_286) {
                    fixed_literal(s.w, 286);
                } else {
                    fixed_literal(s.w, 257);
                    fixed_distance(s.w, 30);
                }
            } else {
                if (kind == NO_DISTANCE_CODE)
                    c.dist = {0};
                dynamic_header(s.w, true, 258, 1, default_cl(), plain_lengths(c.all()));
                for (int i = 0; i < 100; i++) {
                    send(s.w, c.lit, 'a');
                    s.out.push_back('a');
                }
                send(s.w, c.lit, 257);
                s.w.bits(1, 1);
            }
            s.w.bits(0, 32);
            s.w.bits(0, 32);
            Decoded d = decode(s.w.finish());
            EXPECT_EQ(d.result, 1) << kind;
            const size_t flushed = s.out.size() / WSIZE * WSIZE;
            ASSERT_EQ(d.out.size(), flushed) << kind;
            EXPECT_TRUE(d.out == Bytes(s.out.begin(), s.out.begin() + (long)flushed)) << kind;
        }
    });
}

/*
 * The bytes that the plain reader has fetched, by huft_build's tables:
 * each step of it fetches until the bits from the start of the code
 * reach the width of the table it looks in.
 */
struct PlainFetch {
    const Bytes &stream;
    size_t used = 0;    /* bits taken */
    size_t fetched = 0; /* bytes fetched */
    void need(size_t bits)
    {
        while (8 * fetched < used + bits)
            fetched++;
    }
    unsigned peek(unsigned n) const
    {
        unsigned v = 0;
        for (unsigned i = 0; i < n; i++) {
            const size_t bit = used + i;
            if (bit / 8 < stream.size())
                v |= ((stream[bit / 8] >> (bit % 8)) & 1u) << i;
        }
        return v;
    }
    /* Resolves one code through the tables t of width m; returns its entry. */
    const huft *code(const huft *t, int m)
    {
        need((unsigned)m);
        const huft *e = t + peek((unsigned)m);
        unsigned w = 0;
        while (e->op > HUFT_LITERAL && e->op != HUFT_INVALID) {
            w += e->bits;
            const unsigned width = e->op - HUFT_LINK_BASE;
            need(w + width);
            e = e->link + ((peek(w + width) >> w) & mask_bits[width]);
        }
        used += w + e->bits;
        return e;
    }
    void extra(unsigned n)
    {
        need(n);
        used += n;
    }
};

/*
 * The fast path's plain steps, near the end of each load, fetch input as
 * the plain reader does through huft_build's tables: after every code the
 * same bytes are fetched and the same bits left, for codes that reach the
 * tables' every level (the deepest dynamic codes, and the fixed code with
 * its sub-tables), and they decode to the same bytes.
 */
TEST(Inflate, PlainStepsFetchAsHuftTablesDo)
{
    std::mt19937 rng(61);
    int deepest = 0; /* rounds with distance codes past two levels and literal/length codes past 11 bits */
    for (int round = 0; round < 12; round++) {
        const bool fixed = round == 0;
        std::vector<unsigned> lit, dist;
        if (fixed) {
            lit.assign(fixed_lengths.litlen, fixed_lengths.litlen + FIXED_L_CODES);
            dist.assign(fixed_lengths.dist, fixed_lengths.dist + D_CODES);
        } else {
            lit = deep_code(rng, L_CODES);
            dist = deep_code(rng, D_CODES);
            deepest += *std::max_element(dist.begin(), dist.end()) > 12 && *std::max_element(lit.begin(), lit.end()) > 11;
        }
        block_codes codes = {lit.data(), (unsigned)lit.size(), dist.data(), (unsigned)dist.size(),
                             fixed ? 7 : lbits, fixed ? 5 : dbits, nullptr, nullptr, false};
        huft *tl, *td;
        int bl = codes.bl, bd = codes.bd;
        ASSERT_EQ(huft_build(lit.data(), (unsigned)lit.size(), LITERALS + 1, cplens, cplext, &tl, &bl),
                  HUFT_COMPLETE);
        ASSERT_LE(huft_build(dist.data(), (unsigned)dist.size(), 0, cpdist, cpdext, &td, &bd), HUFT_INCOMPLETE);

        /* Random literals and matches; the lengths' and distances' extra bits random too. */
        const std::vector<unsigned> lcodes = canonical(lit), dcodes = canonical(dist);
        BitWriter w;
        Bytes out;
        std::vector<unsigned> code_end_bits;
        size_t bits = 0;
        while (out.size() < 20000) {
            if (out.empty() || rng() % 3 == 0) {
                const unsigned sym = rng() % LITERALS;
                w.code(lcodes[sym], lit[sym]);
                bits += lit[sym];
                out.push_back((uint8_t)sym);
            } else {
                const unsigned lsym = rng() % (L_CODES - LITERALS - 1);
                const unsigned len = cplens[lsym] + (unsigned)rng() % (1u << cplext[lsym]);
                unsigned dsym = rng() % D_CODES;
                while (cpdist[dsym] > out.size())
                    dsym--;
                const unsigned d = std::min<unsigned>(cpdist[dsym] + (unsigned)rng() % (1u << cpdext[dsym]),
                                                      (unsigned)out.size());
                w.code(lcodes[END_BLOCK + 1 + lsym], lit[END_BLOCK + 1 + lsym]);
                w.bits(len - cplens[lsym], cplext[lsym]);
                w.code(dcodes[dsym], dist[dsym]);
                w.bits(d - cpdist[dsym], cpdext[dsym]);
                bits += lit[END_BLOCK + 1 + lsym] + cplext[lsym] + dist[dsym] + cpdext[dsym];
                for (unsigned j = 0; j < len; j++)
                    out.push_back(out[out.size() - d]);
            }
            code_end_bits.push_back((unsigned)bits);
        }
        const Bytes stream = w.finish();

        clear_bufs();
        memcpy(inbuf, stream.data(), stream.size());
        insize = (unsigned)stream.size() + 8; /* room for the look-ahead: no refill */
        inptr = 0;
        ASSERT_TRUE(inflate_fast_prepare(codes, fixed));
        uint64_t b = 0;
        unsigned k = 0, wpos = 0;
        PlainFetch plain{stream};
        for (size_t i = 0; i < code_end_bits.size(); i++) {
            const huft *e = plain.code(tl, bl);
            if (e->op != HUFT_LITERAL) {
                plain.extra(e->op);
                plain.extra(plain.code(td, bd)->op);
            }
            ASSERT_EQ(plain.used, code_end_bits[i]) << "the oracle's own reading, code " << i;
            ASSERT_EQ(inflate_fast_step(b, k, wpos), NEXT_CODE) << "round " << round << " code " << i;
            ASSERT_EQ(inptr, plain.fetched) << "round " << round << " code " << i;
            ASSERT_EQ(8 * (size_t)inptr - k, plain.used) << "round " << round << " code " << i;
        }
        EXPECT_EQ(Bytes(window, window + wpos), out);
        huft_free(tl);
        huft_free(td);
    }
    EXPECT_GE(deepest, 6);
}

/*
 * The plain steps at an invalid code fetch as far as the plain reader
 * does before it gives up: the fixed code's symbols 286 and 287 (in its
 * sub-tables) and distances 30 and 31, the unused pattern of a one-code
 * code, a length in a block without distance codes.
 */
TEST(Inflate, PlainStepsStopWhereHuftTablesDo)
{
    const std::vector<unsigned> fixed_lit(fixed_lengths.litlen, fixed_lengths.litlen + FIXED_L_CODES),
        fixed_dist(fixed_lengths.dist, fixed_lengths.dist + D_CODES);
    std::vector<unsigned> one_lit(L_CODES, 0), no_dist(D_CODES, 0);
    one_lit['a'] = 1;
    std::vector<unsigned> with_length(L_CODES, 0);
    with_length['a'] = 1;
    with_length[END_BLOCK] = 2;
    with_length[END_BLOCK + 1] = 2;
    const struct {
        const char *name;
        std::vector<unsigned> lit, dist;
        int bl, bd;
        std::vector<unsigned> lsyms; /* the codes sent, a distance after a length */
        unsigned dsym;
    } cases[] = {
        {"fixed 286", fixed_lit, fixed_dist, 7, 5, {'x', 286}, 0},
        {"fixed 287", fixed_lit, fixed_dist, 7, 5, {287}, 0},
        {"fixed distance 30", fixed_lit, fixed_dist, 7, 5, {'x', 260}, 30},
        {"fixed distance 31", fixed_lit, fixed_dist, 7, 5, {'x', 260}, 31},
        {"one code", one_lit, no_dist, 9, 6, {'a', 'a', 999}, 0},
        {"no distance code", with_length, no_dist, 9, 6, {'a', END_BLOCK + 1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        const std::vector<unsigned> lcodes = canonical(c.lit), dcodes = canonical(c.dist);
        for (unsigned sym : c.lsyms) {
            if (sym == 999) {
                w.bits(1, 1); /* the pattern without a symbol */
                continue;
            }
            w.code(lcodes[sym], c.lit[sym]);
            if (sym > END_BLOCK && c.dsym != 0) {
                w.bits(0, cplext[sym - END_BLOCK - 1]);
                if (c.dsym < 30)
                    w.code(dcodes[c.dsym], c.dist[c.dsym]);
                else
                    w.code(c.dsym, 5); /* the fixed code's unused patterns */
            }
        }
        const Bytes stream = w.finish();

        huft *tl, *td;
        int bl = c.bl, bd = c.bd;
        ASSERT_LE(huft_build(c.lit.data(), (unsigned)c.lit.size(), LITERALS + 1, cplens, cplext, &tl, &bl),
                  HUFT_INCOMPLETE);
        ASSERT_LE(huft_build(c.dist.data(), (unsigned)c.dist.size(), 0, cpdist, cpdext, &td, &bd),
                  HUFT_INCOMPLETE);
        PlainFetch plain{stream};
        for (;;) {
            const huft *e = plain.code(tl, bl);
            if (e->op == HUFT_INVALID)
                break;
            if (e->op == HUFT_LITERAL)
                continue;
            plain.extra(e->op);
            if (td == nullptr)
                break;
            e = plain.code(td, bd);
            ASSERT_EQ(e->op, HUFT_INVALID);
            break;
        }

        block_codes codes = {c.lit.data(), (unsigned)c.lit.size(), c.dist.data(), (unsigned)c.dist.size(),
                             c.bl, c.bd, nullptr, nullptr, false};
        clear_bufs();
        memcpy(inbuf, stream.data(), stream.size());
        insize = (unsigned)stream.size() + 8;
        inptr = 0;
        ASSERT_TRUE(inflate_fast_prepare(codes, false));
        uint64_t b = 0;
        unsigned k = 0, wpos = 0;
        int r;
        while ((r = inflate_fast_step(b, k, wpos)) == NEXT_CODE)
            ;
        EXPECT_EQ(r, INFLATE_BAD_DATA);
        EXPECT_EQ(inptr, plain.fetched);
        huft_free(tl);
        huft_free(td);
    }
}
