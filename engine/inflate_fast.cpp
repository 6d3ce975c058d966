/*
 * inflate_fast.cpp: the decoder's fast path.  inflate_codes (inflate.cpp)
 * hands it the codes of a block while the current load of inbuf holds
 * plenty of unread bytes, and decodes the rest, near the end of each load,
 * the plain way.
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
 * up to three literals, per top-up; a 32-bit one is topped up once more
 * before the distance.  Only bytes of the current load are read, so every
 * refill of inbuf, and the end of the input, fall on the same code as in
 * the plain reader.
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
 * Builds into table (room for capacity entries) the table of the code of
 * n symbols with the given lengths, whose entries sym_entries gives, with
 * a first level of first index bits (a fixed width, which spares the
 * decode loop a variable mask; a code whose codes are all shorter has
 * each entry repeated).  Returns false when the code does not suit this
 * table: an over-subscribed code, a length above 15, or an incomplete
 * code with codes longer than the first level.  The codes that come here
 * passed huft_build, so that never happens; such a block would simply be
 * decoded the plain way.  An empty code makes a table of invalid entries.
 */
static bool build_table(fast_entry *table, unsigned capacity, const unsigned *lens, unsigned n,
                        const fast_entry *sym_entries, unsigned first)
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

bool inflate_fast_prepare(const unsigned *ll, unsigned nl, const unsigned *dl, unsigned nd, bool fixed)
{
    if (fixed && tables_hold_fixed)
        return true;
    tables_hold_fixed = false;
    const bool built = build_table(litlen_table, LITLEN_ENTRIES, ll, nl, symbols.litlen, LITLEN_FIRST_BITS)
                       && build_table(dist_table, DIST_ENTRIES, dl, nd, symbols.dist, DIST_FIRST_BITS);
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
bool inflate_fast_prepare(const unsigned *, unsigned, const unsigned *, unsigned, bool)
{
    return false;
}

int inflate_fast(uint64_t &, unsigned &, unsigned &)
{
    return NEXT_CODE;
}

#endif
