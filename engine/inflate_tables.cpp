/*
 * inflate_tables.cpp: the decoder's table builder and its mask table.  The
 * tables of the DEFLATE alphabets that callers hand to the builder are
 * the format's (deflate_format.h).
 *
 * huft_build turns a list of code lengths into lookup tables indexed by
 * the next input bits, least significant bit first.  Codes longer than
 * the first table's width continue in sub-tables.  Every table is one
 * block with a header entry in front, whose link chains the blocks of a
 * build in the order they were made, so one walk frees them all.
 *
 * The blocks come from a few static slots, one per build, each large
 * enough for every table that the decoder's codes make (see
 * SLOT_ENTRIES), so that decoding a block allocates nothing and cannot
 * run out of memory.  A build that finds no free slot, or outgrows its
 * slot (only a caller with other first-level widths can make one that
 * large), takes the rest of its blocks from malloc.
 */
#include "engine/inflate.h"

#include <cstdlib>

const ush mask_bits[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
    0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};

constexpr int BMAX = 16; /* longest code length, and deepest nesting */

/*
 * Room of a slot, in entries.  A complete code's sub-table is never wider
 * than the longest code below its prefix, and the codes below it number
 * at least one more than that width, so that with n symbols the
 * sub-tables of a level hold at most n * 2^6 / 7 entries (at most 2^6 of
 * them in one table, for the decoder's first levels of 9 and 6 bits).
 * The 288 literal/length symbols thus need at most 512 + 2634 entries and
 * the headers; the 30 distance symbols, at two levels below 6 bits, far
 * fewer; the code-length code, one table of 2^7.  An incomplete code that
 * the decoder refuses may be larger, and goes partly to malloc.
 */
constexpr unsigned SLOT_ENTRIES = 4096;
constexpr unsigned SLOTS = 3; /* a dynamic block's two tables, and one to spare */

static huft slot_space[SLOTS][SLOT_ENTRIES];
static unsigned slot_used[SLOTS]; /* entries given out; 0: the slot is free */
static int build_slot = -1;       /* the slot of the build in progress, or -1 */

/* The slot that holds the block p, or -1 for a block from malloc. */
static int slot_of(const huft *p)
{
    for (unsigned i = 0; i < SLOTS; i++)
        if (p >= slot_space[i] && p < slot_space[i] + SLOT_ENTRIES)
            return (int)i;
    return -1;
}

/*
 * Allocates a table of 2^j entries behind a header entry, from the slot
 * of the build while it has room (so a slot in use always holds its
 * build's first block).  Every entry starts out invalid, so
 * that no index of any table can ever hold an unset entry, whatever
 * lengths it was built from.
 */
static huft *new_table_block(unsigned entries)
{
    huft *q;
    if (build_slot >= 0 && SLOT_ENTRIES - slot_used[build_slot] >= entries + 1) {
        q = slot_space[build_slot] + slot_used[build_slot];
        slot_used[build_slot] += entries + 1;
    } else {
        build_slot = -1; /* the rest of the build goes to malloc too */
        q = static_cast<huft *>(malloc((entries + 1) * sizeof(huft)));
        if (q == nullptr)
            return nullptr;
    }
    for (unsigned i = 0; i <= entries; i++) {
        q[i].op = HUFT_INVALID;
        q[i].bits = 0;
        q[i].link = nullptr;
    }
    return q;
}

/*
 * Checks the counts c[k..g] of code lengths: whether they over-subscribe
 * the bit patterns, and how many patterns they leave without a code.
 * Returns HUFT_OVERSUB, or HUFT_COMPLETE with that number in *missing.
 */
static int count_missing_codes(const unsigned *c, int k, int g, int *missing)
{
    int y = 1 << k;
    for (int len = k; len < g; len++) {
        y -= (int)c[len];
        if (y < 0)
            return HUFT_OVERSUB;
        y <<= 1;
    }
    y -= (int)c[g];
    if (y < 0)
        return HUFT_OVERSUB;
    *missing = y;
    return HUFT_COMPLETE;
}

/*
 * Lists in v the n symbols of lengths b that have a code, by length and
 * by symbol within one length, with c the counts of each length up to
 * the longest, g.  Returns the number of symbols listed.
 */
static unsigned sort_symbols(const unsigned *b, unsigned n, const unsigned *c, int g, unsigned *v)
{
    unsigned x[BMAX + 1]; /* where the next symbol of each length goes */
    x[1] = 0;
    for (int len = 1; len < g; len++)
        x[len + 1] = x[len] + c[len];
    for (unsigned sym = 0; sym < n; sym++)
        if (b[sym] != 0)
            v[x[b[sym]]++] = sym;
    return x[g];
}

/*
 * Index bits of a new table w bits below the first level's for a code of
 * length len with a more codes of that length after it: enough for that
 * code, and wider while the codes of the next lengths cannot fill it, up
 * to the smaller of l and the bits left to the longest code g.
 */
static int sub_table_bits(const unsigned *c, int g, int l, int w, int len, unsigned a)
{
    const int zmax = g - w < l ? g - w : l;
    int j = len - w;
    unsigned f = 1u << j;
    if (f > a + 1 && j < zmax) {
        /* Too few codes of this length to fill a j-bit table. */
        f -= a + 1;
        while (++j < zmax) {
            f <<= 1;
            if (f <= c[w + j])
                break;
            f -= c[w + j];
        }
    }
    return j;
}

/* The symbols of a build in code order, and what their entries hold. */
struct symbol_order {
    const unsigned *v; /* the symbols that have a code, by length, then by symbol */
    unsigned count;    /* how many */
    unsigned s;        /* symbols below s are plain */
    const ush *d;      /* base values of the others, from s on */
    const ush *e;      /* their ops (extra bits), from s on */
};

/*
 * The entry of the code of len bits that comes index-th in code order,
 * in a table below w resolved bits: its symbol's, or an invalid entry
 * for a missing code.
 */
static inline huft code_entry(const symbol_order &so, unsigned index, int len, int w)
{
    huft r;
    r.bits = (uch)(len - w);
    r.link = nullptr;
    if (index >= so.count) {
        r.op = HUFT_INVALID;
        return r;
    }
    const unsigned sym = so.v[index];
    if (sym < so.s) {
        r.op = sym < LITERALS ? HUFT_LITERAL : HUFT_END;
        r.value = (ush)sym;
    } else {
        r.op = (uch)(so.e[sym - so.s] & 0xff);
        r.value = so.d[sym - so.s];
    }
    return r;
}

/*
 * Makes the tables of a code whose counts c of each length, from k to g,
 * include the missing codes, with l index bits at the first level: every
 * code in canonical order, bit-reversed in i, fills its entries, and a
 * code longer than the current table reaches opens the tables below it.
 * Chains the blocks from *t.  Returns HUFT_NO_MEMORY, having freed every
 * block it made, or HUFT_COMPLETE.
 */
static int make_tables(const unsigned *c, int k, int g, int l, const symbol_order so, huft **t)
{
    unsigned x[BMAX + 1]; /* the code prefix that leads to the table at each level */
    huft *u[BMAX];        /* the table made last at each level */
    unsigned i = 0;       /* current code, bit-reversed */
    int h = -1;           /* level of the current table */
    int w = -l;           /* bits resolved by the tables above it */
    unsigned z = 0;       /* entries of the current table */
    unsigned index = 0;   /* place of the current code in code order */
    huft *q = nullptr;
    huft **slot = t;      /* where the next block gets chained */
    x[0] = 0;

    for (int len = k; len <= g; len++) {
        for (unsigned a = c[len]; a-- > 0;) {
            /* Make tables down to the level that holds this code. */
            while (len > w + l) {
                h++;
                w += l;
                const int j = sub_table_bits(c, g, l, w, len, a);
                z = 1u << j;
                q = new_table_block(z);
                if (q == nullptr) {
                    if (h > 0)
                        huft_free(*t);
                    return HUFT_NO_MEMORY;
                }
                *slot = q + 1;
                slot = &q->link;
                q->link = nullptr;
                q++;
                u[h] = q;
                if (h > 0) {
                    x[h] = i;
                    huft r;
                    r.op = (uch)(HUFT_LINK_BASE + j);
                    r.bits = (uch)l;
                    r.link = q;
                    u[h - 1][i >> (w - l)] = r;
                }
            }

            /* Every index of the current table whose low bits are this code. */
            const huft r = code_entry(so, index++, len, w);
            for (unsigned f = 1u << (len - w), idx = i >> w; idx < z; idx += f)
                q[idx] = r;

            i = next_reversed_code(i, (unsigned)len);
            /* Leave the tables whose prefix the next code no longer shares. */
            while ((i & ((1u << w) - 1)) != x[h]) {
                h--;
                w -= l;
            }
        }
    }
    return HUFT_COMPLETE;
}

/* What a list of code lengths makes: the counts of each length and the code's bounds. */
struct code_shape {
    unsigned c[BMAX + 1]; /* number of codes of each length */
    int k;                /* shortest code */
    int g;                /* longest code; 0 for an empty code */
    int y;                /* bit patterns of length g that no code has */
};

/* Counts the n lengths b into sh.  Returns HUFT_OVERSUB, else HUFT_COMPLETE. */
static int shape_of(const unsigned *b, unsigned n, code_shape &sh)
{
    for (unsigned i = 0; i <= BMAX; i++)
        sh.c[i] = 0;
    for (unsigned i = 0; i < n; i++)
        sh.c[b[i]]++;
    sh.k = sh.g = sh.y = 0;
    if (sh.c[0] == n)
        return HUFT_COMPLETE;
    sh.k = 1;
    while (sh.c[sh.k] == 0)
        sh.k++;
    sh.g = BMAX;
    while (sh.c[sh.g] == 0)
        sh.g--;
    return count_missing_codes(sh.c, sh.k, sh.g, &sh.y);
}

/* huft_build's result for a code of that shape that it could build. */
static int built_result(const code_shape &sh)
{
    return (sh.y != 0 && sh.g != 1) ? HUFT_INCOMPLETE : HUFT_COMPLETE;
}

int huft_check(const unsigned *b, unsigned n, bool *empty)
{
    code_shape sh;
    const int r = shape_of(b, n, sh);
    *empty = r == HUFT_COMPLETE && sh.g == 0;
    return r == HUFT_COMPLETE ? built_result(sh) : r;
}

int huft_build(const unsigned *b, unsigned n, unsigned s, const ush *d, const ush *e,
               huft **t, int *m)
{
    code_shape sh;
    unsigned v[HUFT_MAX_SYMBOLS]; /* symbols sorted by length */

    const int shape = shape_of(b, n, sh);
    if (sh.g == 0) {
        *t = nullptr;
        *m = 0;
        return HUFT_COMPLETE;
    }

    /* The first-level width, between the shortest and the longest code. */
    int l = *m;
    if (l < sh.k)
        l = sh.k;
    if (l > sh.g)
        l = sh.g;
    *m = l;
    if (shape != HUFT_COMPLETE)
        return HUFT_OVERSUB;

    /* The missing codes count as codes of length g that have no symbol. */
    unsigned c[BMAX + 1];
    for (int i = 0; i <= BMAX; i++)
        c[i] = sh.c[i];
    c[sh.g] += (unsigned)sh.y;

    const unsigned nsym = sort_symbols(b, n, c, sh.g, v);
    for (unsigned i = 0; i < SLOTS && build_slot < 0; i++)
        if (slot_used[i] == 0)
            build_slot = (int)i;
    const int made = make_tables(c, sh.k, sh.g, l, symbol_order{v, nsym, s, d, e}, t);
    /* The slot stays taken while the build's first block lies in it, until huft_free. */
    build_slot = -1;
    if (made != HUFT_COMPLETE)
        return HUFT_NO_MEMORY;
    return built_result(sh);
}

int huft_free(huft *t)
{
    if (t == nullptr)
        return 0;
    const int slot = slot_of(t - 1);
    huft *p = t;
    while (p != nullptr) {
        huft *block = p - 1;
        p = block->link;
        if (slot_of(block) < 0)
            free(block);
    }
    if (slot >= 0)
        slot_used[slot] = 0;
    return 0;
}
