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
 * The reference build (KOVRA_PLAIN_DECODE) has none of this: the stand-ins
 * at the end of the file send every code the plain way.
 */
#include "engine/inflate.h"
#include "engine/unaligned.h" /* also: big-endian hosts take the stand-ins */

#ifndef KOVRA_PLAIN_DECODE

#include "engine/cpu_features.h"

#include <cstring>

/* ---- Table entries ----------------------------------------------------- */

/*
 * One entry, in 32 bits:
 *   bits 0-7    bits that the entry takes from the bit buffer: the code's
 *               bits at this level and the extra bits after them; for a
 *               link, the index bits of its sub-table
 *   bits 8-11   the code's bits at this level alone (the extra bits start
 *               above them); for a link, the first level's index bits
 *   bit 12      a literal, in the value
 *   bit 13      not a symbol with a value: a link, the end of the block,
 *               or an invalid pattern (neither of the next two bits)
 *   bit 14      a link to the sub-table at the index in the value
 *   bit 15      the end of the block
 *   bits 16-31  the literal, the length or distance base, or the link
 * An entry with neither bit 12 nor bit 13 is a length or a distance.
 */
typedef uint32_t fast_entry;

constexpr fast_entry FE_LITERAL = 1u << 12;
constexpr fast_entry FE_SPECIAL = 1u << 13;
constexpr fast_entry FE_LINK = FE_SPECIAL | 1u << 14;
constexpr fast_entry FE_END = FE_SPECIAL | 1u << 15;
constexpr fast_entry FE_INVALID = FE_SPECIAL;

static inline unsigned entry_bits(fast_entry e) { return e & 0xff; }
static inline unsigned entry_code_bits(fast_entry e) { return (e >> 8) & 0xf; }
static inline unsigned entry_value(fast_entry e) { return e >> 16; }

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

constexpr unsigned MAX_CODE_BITS = 15;  /* the longest code the format allows */
constexpr unsigned LITLEN_FIRST_BITS = 11;
constexpr unsigned DIST_FIRST_BITS = 8;

/*
 * Room for the first level and the sub-tables.  Each code longer than the
 * first level belongs to one sub-table, and a sub-table has at most
 * 2^(15 - first level bits) entries, so n symbols need at most n of them.
 */
constexpr unsigned LITLEN_ENTRIES = (1u << LITLEN_FIRST_BITS) + FIXED_L_CODES * (1u << (MAX_CODE_BITS - LITLEN_FIRST_BITS));
constexpr unsigned DIST_ENTRIES = (1u << DIST_FIRST_BITS) + D_CODES * (1u << (MAX_CODE_BITS - DIST_FIRST_BITS));

/* The next code of len bits after code, both bit-reversed (the first bit in bit 0). */
static inline unsigned next_reversed(unsigned code, unsigned len)
{
    unsigned bit = 1u << (len - 1);
    while (code & bit) {
        code ^= bit;
        bit >>= 1;
    }
    return code | bit;
}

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
    for (unsigned sym = 0; sym < n; sym++) {
        if (lens[sym] > MAX_CODE_BITS)
            return false;
        count[lens[sym]]++;
    }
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

    /* The symbols by length, and by symbol within a length: the canonical order. */
    unsigned start[MAX_CODE_BITS + 1];
    start[1] = 0;
    for (unsigned len = 1; len < MAX_CODE_BITS; len++)
        start[len + 1] = start[len] + count[len];
    const unsigned coded = n - count[0];
    ush sorted[HUFT_MAX_SYMBOLS];
    for (unsigned sym = 0; sym < n; sym++)
        if (lens[sym] != 0)
            sorted[start[lens[sym]]++] = (ush)sym;

    /*
     * The codes that fit the first level go at every index that begins
     * with them.  They come shortest first, so the table grows from one
     * entry: each code goes in at its one index of a table as wide as the
     * code is long, and before a longer code the table doubles, with a
     * copy of itself behind it, which repeats every entry at the indexes
     * that begin with its code.  The one entry to begin with is invalid:
     * what no code reaches.
     */
    unsigned code = 0;
    unsigned i = 0;
    unsigned width = 0;
    table[0] = FE_INVALID;
    for (; i < coded && lens[sorted[i]] <= first; i++) {
        const unsigned sym = sorted[i], len = lens[sym];
        for (; width < len; width++)
            memcpy(table + (1u << width), table, sizeof *table << width);
        table[code] = sym_entries[sym] + len * 0x101;
        code = next_reversed(code, len);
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
        code = next_reversed(code, lens[sorted[j]]);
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
 * The tables of the block being decoded.  The decode loop reaches them at
 * fixed addresses, which on i686 spares it registers.  The fixed code's
 * tables are built into them too, and kept while fixed blocks follow one
 * another.
 */
static fast_entry litlen_table[LITLEN_ENTRIES];
static fast_entry dist_table[DIST_ENTRIES];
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

/* ---- Copying a match --------------------------------------------------- */

constexpr uch *const window_end = window + WSIZE; /* the end of the decoder's ring */

/*
 * Copies a match of n bytes from dist bytes back in the ring to out, and
 * returns the new write position.  The common match neither crosses the
 * end of the ring nor fills it.  The bytes after the match are history
 * that a later distance near 32768 may still reach, so they must stay as
 * they are; but the window has room behind the ring, so the copy may run
 * over the end of the match in whole words if it puts the eight bytes
 * after the match back.  That serves a source at least eight bytes
 * behind (every word it reads is final by then), a source ahead (one
 * that lies in the ring's previous round: the forward copy reads each
 * byte before it writes over it), and a distance of 1 (one byte value
 * spread).  Shorter distances repeat their few bytes one at a time.  The
 * other matches go through copy_match_segments.
 */
static inline uch *copy_match(uch *out, unsigned dist, unsigned n)
{
    static_assert(sizeof window >= WSIZE + 16, "room for a word's overrun and the bytes put back");
    const unsigned w = (unsigned)(out - window);
    const uch *from = out - dist;
    if (dist > w)
        from += WSIZE; /* the previous round of the ring */
    if (w + n < WSIZE && from + n <= window_end) {
        const size_t behind = (size_t)(out - from); /* a source ahead makes this huge */
        if (behind >= 8) {
            const uint64_t after = load64(out + n);
            unsigned i = 0;
            do {
                store64(out + i, load64(from + i));
                i += 8;
            } while (i < n);
            store64(out + n, after);
        } else if (behind == 1) {
            const uint64_t after = load64(out + n);
            const uint64_t v = 0x0101010101010101ull * *from;
            unsigned i = 0;
            do {
                store64(out + i, v);
                i += 8;
            } while (i < n);
            store64(out + n, after);
        } else {
            for (unsigned i = 0; i < n; i++)
                out[i] = from[i];
        }
        return out + n;
    }
    return window + copy_match_segments(w, w - dist, n);
}

/* ---- The decode loop --------------------------------------------------- */

/* The bit buffer: a machine word. */
typedef size_t bitbuf_t;
constexpr unsigned BITBUF_BITS = 8 * sizeof(bitbuf_t);
/* Bits at hand after a top-up, at least. */
constexpr unsigned FILL_BITS = BITBUF_BITS - 8;

static_assert(FILL_BITS >= 15 + 5, "a top-up holds a literal/length code with its extra bits");
/* Whether a top-up also holds the distance code with its extra bits. */
constexpr bool WIDE_BUFFER = FILL_BITS >= 15 + 5 + 15 + 13;
/*
 * Literals of the first level (at most LITLEN_FIRST_BITS bits each) that
 * one top-up decodes while the entry of the code after each can still be
 * looked up: 4 with a 64-bit buffer, 1 with a 32-bit one.  One more such
 * literal fits, but the code after it waits for the next top-up.
 */
constexpr unsigned LITERALS_PER_TOP_UP = FILL_BITS / LITLEN_FIRST_BITS - 1;
static_assert(LITERALS_PER_TOP_UP >= 1, "a literal and the next code's lookup fit a top-up");

/* A word of inbuf, its first byte in the low bits (a little-endian host). */
static inline bitbuf_t load_word(const uch *p)
{
    return sizeof(bitbuf_t) == 8 ? (bitbuf_t)load64(p) : (bitbuf_t)load32(p);
}

static_assert(FAST_INPUT_MARGIN >= 16, "the top-ups of one code stay within the load");

/*
 * Decodes codes through the fast tables while at least FAST_INPUT_MARGIN
 * unread bytes of the current load remain (see inflate_fast in
 * inflate.h), which the caller has made sure of for the first code.  The top-up
 * ORs the next bytes in above the k valid bits, counting only the whole
 * bytes that fit; the bits above k are then those of the next byte,
 * which the following top-up ORs in once more.  Every code starts with at
 * least FILL_BITS bits at hand, and e holds its first-level entry.
 */
static inline __attribute__((always_inline)) int decode_loop(uint64_t &bits, unsigned &count,
                                                             unsigned &wpos)
{
    bitbuf_t b = (bitbuf_t)bits;
    unsigned k = count;
    uch *out = window + wpos;
    const uch *in = inbuf + inptr;
    const uch *const last = inbuf + insize - FAST_INPUT_MARGIN; /* the last start of a code's top-ups */
    constexpr bitbuf_t lmask = ((bitbuf_t)1 << LITLEN_FIRST_BITS) - 1;
    constexpr bitbuf_t dmask = ((bitbuf_t)1 << DIST_FIRST_BITS) - 1;
    int r = NEXT_CODE;

#define TOP_UP()                                        \
    do {                                                \
        b |= load_word(in) << k;                        \
        in += (BITBUF_BITS - 1 - k) >> 3;               \
        k |= FILL_BITS;                                 \
    } while (0)
#define TAKE(n)          \
    do {                 \
        b >>= (n);       \
        k -= (n);        \
    } while (0)
/* The bits of the sub-table index, or the extra bits, of the entry e. */
#define LOW_BITS(n) ((unsigned)(b & (((bitbuf_t)1 << (n)) - 1)))
#define EXTRA(e) (LOW_BITS(entry_bits(e)) >> entry_code_bits(e))
#define PUT_LITERAL(e)                     \
    do {                                   \
        *out++ = (uch)entry_value(e);      \
        if (out == window_end) {           \
            outcnt = WSIZE;                \
            flush_window();                \
            out = window;                  \
        }                                  \
    } while (0)
/* A first-level literal, and the next code's entry. */
#define LITERAL_AND_NEXT()                 \
    do {                                   \
        TAKE(entry_bits(e));               \
        PUT_LITERAL(e);                    \
        e = litlen_table[b & lmask];       \
    } while (0)

    TOP_UP();
    fast_entry e = litlen_table[b & lmask];
    for (;;) {
        if (e & FE_LITERAL) {
            LITERAL_AND_NEXT();
            if (LITERALS_PER_TOP_UP >= 2 && (e & FE_LITERAL)) {
                LITERAL_AND_NEXT();
                if (LITERALS_PER_TOP_UP >= 3 && (e & FE_LITERAL)) {
                    LITERAL_AND_NEXT();
                    if (LITERALS_PER_TOP_UP >= 4 && (e & FE_LITERAL))
                        LITERAL_AND_NEXT();
                }
            }
            if ((e & FE_LITERAL) && (LITERALS_PER_TOP_UP == 1 || LITERALS_PER_TOP_UP == 4)) {
                /* The one more literal, then the next code's entry after the top-up. */
                TAKE(entry_bits(e));
                PUT_LITERAL(e);
                if (in > last)
                    break;
                TOP_UP();
                e = litlen_table[b & lmask];
                continue;
            }
            /* e was looked up through valid bits; the top-up leaves them alone. */
            if (in > last)
                break;
            TOP_UP();
            continue;
        }
        if (e & FE_SPECIAL) {
            if ((e & FE_LINK) == FE_LINK) {
                TAKE(entry_code_bits(e));
                e = litlen_table[entry_value(e) + LOW_BITS(entry_bits(e))];
            }
            if (e & FE_LITERAL) {
                TAKE(entry_bits(e));
                PUT_LITERAL(e);
                if (in > last)
                    break;
                TOP_UP();
                e = litlen_table[b & lmask];
                continue;
            }
            if ((e & FE_END) == FE_END) {
                TAKE(entry_bits(e));
                r = END_OF_BLOCK;
                break;
            }
            if (e & FE_SPECIAL) {
                r = INFLATE_BAD_DATA;
                break;
            }
        }

        /* A length, then its distance. */
        const unsigned n = entry_value(e) + EXTRA(e);
        TAKE(entry_bits(e));
        if (!WIDE_BUFFER)
            TOP_UP();
        e = dist_table[b & dmask];
        if (e & FE_SPECIAL) {
            if ((e & FE_LINK) != FE_LINK) {
                r = INFLATE_BAD_DATA;
                break;
            }
            TAKE(entry_code_bits(e));
            if (!WIDE_BUFFER)
                TOP_UP();
            e = dist_table[entry_value(e) + LOW_BITS(entry_bits(e))];
            if (e & FE_SPECIAL) {
                r = INFLATE_BAD_DATA;
                break;
            }
        }
        const unsigned dist = entry_value(e) + EXTRA(e);
        TAKE(entry_bits(e));
        if (in > last) {
            out = copy_match(out, dist, n);
            break;
        }
        /* The next code's entry first: its lookup need not wait for the copy. */
        TOP_UP();
        e = litlen_table[b & lmask];
        out = copy_match(out, dist, n);
    }
#undef TOP_UP
#undef TAKE
#undef LOW_BITS
#undef EXTRA
#undef PUT_LITERAL
#undef LITERAL_AND_NEXT

    inptr = (unsigned)(in - inbuf);
    bits = b;
    count = k;
    wpos = (unsigned)(out - window);
    return r;
}

/*
 * The loop twice over: for any processor of the architecture, and, on
 * x86, for those with BMI2, whose shifts and bit masks by a register
 * (shrx, bzhi) take fewer instructions.  cpu_features chooses.
 */
static int decode_portable(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    return decode_loop(bits, count, wpos);
}

#if KOVRA_X86
__attribute__((target("bmi2"))) static int decode_bmi2(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    return decode_loop(bits, count, wpos);
}
#endif

int inflate_fast(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    if (count >= BITBUF_BITS || insize - inptr < FAST_INPUT_MARGIN)
        return NEXT_CODE;
#if KOVRA_X86
    if (cpu_has_bmi2())
        return decode_bmi2(bits, count, wpos);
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
