/*
 * inflate_fast.cpp: the decoder's fast path.  inflate_codes (inflate.cpp)
 * hands it the codes of a block: to its loop while the current load of
 * inbuf holds plenty of unread bytes, and near the end of each load to
 * its plain steps, which fetch input a byte at a time exactly as far as
 * the plain reader with huft_build's tables does, so that the fast path
 * needs none of huft_build's tables.
 *
 * Its tables are its own, built for each block beside huft_build's from
 * the same code lengths: a first level of 11 index bits for
 * literal/length codes and 8 for distances, with one sub-table level
 * below for the longer codes.  An entry carries everything a code
 * decodes to: the literal, or the base of a length or distance together
 * with the number of its extra bits, so that the code and its extra bits
 * leave the bit buffer in one shift.  Every bit pattern decodes to what
 * huft_build's tables make of it, invalid patterns included.
 *
 * The bit buffer is a machine word, topped up a word at a time from inbuf
 * (read as a little-endian number, so big-endian hosts go without).  A 64-bit buffer holds a
 * whole literal/length code and distance code with their extra bits, and
 * up to five literals, per top-up; a 32-bit one two literals, and is
 * topped up once more after the distance's first-level lookup (before
 * its extra bits) and after the first level of a longer length code.
 * Only bytes of the current load are read, so every refill of inbuf,
 * and the end of the input, fall on the same code as in the plain
 * reader.
 *
 * The loop itself lives in inflate_fast_loop.h, compiled here for any
 * processor and in inflate_fast_bmi2.cpp for those with BMI2.  The
 * reference build (KOVRA_PLAIN_DECODE) has none of this: the stand-ins at
 * the end of the file send every code the plain way.
 */
#include "engine/inflate.h"
#include "engine/unaligned.h" /* also: big-endian hosts take the stand-ins */

#ifndef KOVRA_PLAIN_DECODE

#include "engine/inflate_fast_loop.h"

/*
 * What a symbol decodes to, without its code's length: the entry less
 * (code bits) * 0x101, so that adding that gives the entry of a code of
 * that length.  Lengths and distances carry their extra bits in bits 0-7.
 */
struct symbol_entries {
    fast_entry litlen[FIXED_L_CODES];
    fast_entry dist[D_CODES];
};

static constexpr symbol_entries make_symbol_entries()
{
    symbol_entries s{};
    for (unsigned sym = 0; sym < LITERALS; sym++)
        s.litlen[sym] = (fast_entry)sym << 16 | FE_LITERAL;
    s.litlen[END_BLOCK] = FE_END;
    for (unsigned sym = END_BLOCK + 1; sym < FIXED_L_CODES; sym++) {
        const unsigned i = sym - END_BLOCK - 1;
        /* Symbols 286 and 287 have codes in the fixed code but decode as invalid. */
        s.litlen[sym] = cplext[i] == NO_LENGTH_EXTRA ? FE_INVALID : (fast_entry)cplens[i] << 16 | cplext[i];
    }
    for (unsigned sym = 0; sym < D_CODES; sym++)
        s.dist[sym] = (fast_entry)cpdist[sym] << 16 | cpdext[sym];
    return s;
}

static constexpr symbol_entries symbols = make_symbol_entries();

/* ---- Building a table -------------------------------------------------- */

/*
 * How far huft_build's tables of a code make the plain reader fetch:
 * their first-level width, and the codes longer than that, whose
 * sub-tables are as wide as the longest code below their prefix (up to
 * the first-level width, the step from one level to the next).
 */
struct plain_reach {
    unsigned root;                   /* first-level width */
    unsigned longer;                 /* codes longer than root */
    ush code[HUFT_MAX_SYMBOLS];      /* their codes, bit-reversed, in canonical order */
    uch len[HUFT_MAX_SYMBOLS];       /* and lengths */
    bool empty;                      /* no symbol has a code */
    bool usable;                     /* complete, or no code longer than root */
};

/*
 * Builds into table (room for capacity entries) the table of the code of
 * n symbols with the given lengths, whose entries sym_entries gives, with
 * a first level of first index bits (a fixed width, which spares the
 * decode loop a variable mask; a code whose codes are all shorter has
 * each entry repeated).  Returns false when the code does not suit this
 * table: an over-subscribed code, a length above 15, or an incomplete
 * code with codes longer than the first level.  The codes that come here
 * passed huft_check, so that never happens; such a block would simply be
 * decoded the plain way.  An empty code makes a table of invalid entries.
 * Works out on the way the code's reach for huft_build's tables of it,
 * requested with request index bits at their first level.
 */
static bool build_table(fast_entry *table, unsigned capacity, const unsigned *lens, unsigned n,
                        const fast_entry *sym_entries, unsigned first, plain_reach &reach, unsigned request)
{
    unsigned count[MAX_CODE_BITS + 1] = {0};
    unsigned longest = 0; /* the bits of every length ORed: above 15 if any is */
    for (unsigned sym = 0; sym < n; sym++) {
        longest |= lens[sym];
        count[lens[sym] & MAX_CODE_BITS]++;
    }
    if (longest > MAX_CODE_BITS)
        return false;
    unsigned max_len = MAX_CODE_BITS;
    while (max_len > 0 && count[max_len] == 0)
        max_len--;

    int left = 1; /* unused codes of the current length */
    for (unsigned len = 1; len <= MAX_CODE_BITS; len++) {
        left = 2 * left - (int)count[len];
        if (left < 0)
            return false;
    }
    const unsigned size = 1u << first;
    /* An incomplete code: the patterns that no symbol has stay invalid. */
    if (left != 0 && max_len > first)
        return false;

    /* huft_build's first-level width: the request, within the code's shortest and longest. */
    unsigned shortest = 1;
    while (shortest < max_len && count[shortest] == 0)
        shortest++;
    reach.root = request < shortest ? shortest : request > max_len ? max_len : request;
    reach.longer = 0;
    reach.empty = max_len == 0;
    reach.usable = !reach.empty && (left == 0 || max_len <= reach.root);

    /*
     * The symbols by length, and by symbol within a length: the canonical
     * order; the symbols without a code go behind them all, which spares
     * the loop a test.
     */
    const unsigned coded = n - count[0];
    unsigned start[MAX_CODE_BITS + 1];
    start[0] = coded;
    start[1] = 0;
    for (unsigned len = 1; len < MAX_CODE_BITS; len++)
        start[len + 1] = start[len] + count[len];
    ush sorted[HUFT_MAX_SYMBOLS];
    for (unsigned sym = 0; sym < n; sym++)
        sorted[start[lens[sym]]++] = (ush)sym;

    /*
     * The codes that fit the first level go at every index that begins
     * with them.  They come shortest first, so the table grows from one
     * entry: each code goes in at its one index of a table as wide as the
     * code is long, and before the codes of a greater length the table
     * doubles, with a copy of itself behind it, which repeats every entry
     * at the indexes that begin with its code.  The one entry to begin
     * with is invalid: what no code reaches.
     */
    unsigned code = 0;
    unsigned i = 0;
    unsigned width = 0;
    table[0] = FE_INVALID;
    for (unsigned len = 1; len <= first && len <= max_len; len++) {
        if (count[len] == 0)
            continue;
        for (; width < len; width++)
            memcpy(table + (1u << width), table, sizeof *table << width);
        const fast_entry bits = len * 0x101;
        for (const unsigned end = i + count[len]; i < end; i++) {
            table[code] = sym_entries[sorted[i]] + bits;
            if (len > reach.root) {
                reach.code[reach.longer] = (ush)code;
                reach.len[reach.longer++] = (uch)len;
            }
            code = next_reversed_code(code, len);
        }
    }
    for (; width < first; width++)
        memcpy(table + (1u << width), table, sizeof *table << width);

    /*
     * The longer codes, in groups that share their first bits: each group
     * gets a sub-table as wide as its longest code, which is its last one,
     * and the first level a link to it.  The code is complete here, so
     * every group fills its sub-table.
     */
    unsigned codes[HUFT_MAX_SYMBOLS];
    for (unsigned j = i; j < coded; j++) {
        codes[j] = code;
        reach.code[reach.longer] = (ush)code;
        reach.len[reach.longer++] = (uch)lens[sorted[j]];
        code = next_reversed_code(code, lens[sorted[j]]);
    }
    unsigned used = size;
    while (i < coded) {
        const unsigned prefix = codes[i] & (size - 1);
        unsigned end = i + 1;
        while (end < coded && (codes[end] & (size - 1)) == prefix)
            end++;
        const unsigned sub_bits = lens[sorted[end - 1]] - first;
        const unsigned sub_size = 1u << sub_bits;
        if (used + sub_size > capacity)
            return false;
        table[prefix] = (fast_entry)used << 16 | FE_LINK | first << 8 | sub_bits;
        for (; i < end; i++) {
            const unsigned sym = sorted[i], len = lens[sym] - first;
            const fast_entry e = sym_entries[sym] + len * 0x101;
            for (unsigned j = codes[i] >> first; j < sub_size; j += 1u << len)
                table[used + j] = e;
        }
        used += sub_size;
    }
    return true;
}

/*
 * The tables of the block being decoded.  The fixed code's tables are
 * built into them too, and kept while fixed blocks follow one another.
 */
fast_entry litlen_table[LITLEN_ENTRIES];
fast_entry dist_table[DIST_ENTRIES];
static bool tables_hold_fixed = false;

/* ---- The plain reader's steps on the fast tables ------------------------ */

/* The reaches of the tables of the block being decoded (build_table works them out). */
static plain_reach litlen_reach, dist_reach;

/*
 * Fetches the bits that huft_build's tables of the code r make the plain
 * reader fetch for the code at the front of b: the first level's width,
 * and while the code goes on below it, the width of each sub-table on its
 * way.  Returns the code's entry in the fast table, with its length in
 * *len.  The entry found through the bits at hand is the code's as soon
 * as its length is within them, whatever the bits above them are.
 */
static fast_entry fetch_code(const plain_reach &r, const fast_entry *table, unsigned first, uint64_t &b,
                             unsigned &k, unsigned *len)
{
    unsigned w = 0, width = r.root;
    for (;;) {
        NEEDBITS(w + width);
        fast_entry e = table[b & ((1u << first) - 1)];
        *len = entry_code_bits(e);
        if ((e & FE_LINK) == FE_LINK) {
            e = table[entry_value(e) + ((b >> first) & ((1u << entry_bits(e)) - 1))];
            *len = first + entry_code_bits(e);
        }
        if (*len <= w + width)
            return e;
        /* A sub-table of the next level, as wide as the longest code below its prefix. */
        w += r.root;
        const unsigned prefix = (unsigned)b & ((1u << w) - 1);
        unsigned longest = 0;
        for (unsigned i = r.longer; i-- > 0;) {
            if (r.len[i] > w && (r.code[i] & ((1u << w) - 1)) == prefix) {
                longest = r.len[i];
                break;
            }
        }
        /* The bits begin a longer code of a complete code, so that one is there. */
        if (longest == 0)
            return FE_INVALID;
        width = longest - w < r.root ? longest - w : r.root;
    }
}

int inflate_fast_step(uint64_t &b, unsigned &k, unsigned &w)
{
    const plain_reach &lr = litlen_reach, &dr = dist_reach;
    if (!lr.usable || !(dr.usable || dr.empty))
        return NO_FAST_STEP;

    unsigned len;
    fast_entry e = fetch_code(lr, litlen_table, LITLEN_FIRST_BITS, b, k, &len);
    if (e & FE_LITERAL) {
        DUMPBITS(len);
        window[w++] = (uch)entry_value(e);
        if (w == WSIZE) {
            outcnt = w;
            flush_window();
            w = 0;
        }
        return NEXT_CODE;
    }
    if ((e & FE_END) == FE_END) {
        DUMPBITS(len);
        return END_OF_BLOCK;
    }
    if (e & FE_SPECIAL)
        return INFLATE_BAD_DATA;

    /* A length, then its distance. */
    DUMPBITS(len);
    unsigned extra = entry_bits(e) - entry_code_bits(e);
    NEEDBITS(extra);
    const unsigned n = entry_value(e) + ((unsigned)b & mask_bits[extra]);
    DUMPBITS(extra);

    /* A block whose distance code is empty may hold literals only. */
    if (dr.empty)
        return INFLATE_BAD_DATA;
    e = fetch_code(dr, dist_table, DIST_FIRST_BITS, b, k, &len);
    if (e & FE_SPECIAL)
        return INFLATE_BAD_DATA;
    DUMPBITS(len);
    extra = entry_bits(e) - entry_code_bits(e);
    NEEDBITS(extra);
    const unsigned d = w - entry_value(e) - ((unsigned)b & mask_bits[extra]);
    DUMPBITS(extra);

    w = copy_match_segments(w, d, n);
    return NEXT_CODE;
}

/* ---- The fast path's entries ------------------------------------------- */

bool inflate_fast_prepare(const block_codes &codes, bool fixed)
{
    if (fixed && tables_hold_fixed)
        return true;
    tables_hold_fixed = false;
    const bool built = build_table(litlen_table, LITLEN_ENTRIES, codes.ll, codes.nl, symbols.litlen,
                                   LITLEN_FIRST_BITS, litlen_reach, (unsigned)codes.bl)
                       && build_table(dist_table, DIST_ENTRIES, codes.dl, codes.nd, symbols.dist,
                                      DIST_FIRST_BITS, dist_reach, (unsigned)codes.bd);
    tables_hold_fixed = built && fixed;
    return built;
}

/*
 * The loop for any processor of the architecture; on x86 processors with
 * BMI2, whose shifts and bit masks by a register (shrx, bzhi) take fewer
 * instructions, the one of inflate_fast_bmi2.cpp runs instead.
 */
static int decode_portable(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    return decode_loop(bits, count, wpos);
}

int inflate_fast(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    if (count >= BITBUF_BITS || insize - inptr < FAST_INPUT_MARGIN)
        return NEXT_CODE;
#if KOVRA_X86
    if (cpu_has_bmi2())
        return inflate_fast_bmi2(bits, count, wpos);
#endif
    return decode_portable(bits, count, wpos);
}

#else /* KOVRA_PLAIN_DECODE */

/*
 * The reference build, and big-endian hosts: no fast tables, so
 * inflate_codes decodes every code the plain way.
 */
bool inflate_fast_prepare(const block_codes &, bool)
{
    return false;
}

int inflate_fast(uint64_t &, unsigned &, unsigned &)
{
    return NEXT_CODE;
}

int inflate_fast_step(uint64_t &, unsigned &, unsigned &)
{
    return NO_FAST_STEP;
}

#endif
