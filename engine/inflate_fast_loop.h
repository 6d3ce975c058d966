/*
 * inflate_fast_loop.h: the decoder's fast loop and what it shares with
 * the builder of its tables (inflate_fast.cpp): the table entries, the
 * tables, the match copy and the loop itself, as an inline routine.
 * inflate_fast.cpp compiles the loop for any processor of the
 * architecture, inflate_fast_bmi2.cpp for x86 processors with BMI2.
 * Only those two units include this, and only in builds with fast paths.
 */
#ifndef KOVRA_ENGINE_INFLATE_FAST_LOOP_H
#define KOVRA_ENGINE_INFLATE_FAST_LOOP_H

#include "engine/cpu_features.h"
#include "engine/inflate.h"
#include "engine/unaligned.h"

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

/*
 * The tables of the block being decoded (inflate_fast.cpp builds them).
 * The loop reaches them at fixed addresses, which on i686 spares it
 * registers.
 */
extern fast_entry litlen_table[LITLEN_ENTRIES];
extern fast_entry dist_table[DIST_ENTRIES];

/* ---- Copying a match --------------------------------------------------- */

constexpr uch *const window_end = window + WSIZE; /* the end of the decoder's ring */

/*
 * Copies n bytes from from to out, forward: sixteen bytes whatever n is
 * (most matches are no longer, and so take no loop), then more while
 * bytes remain, sixteen bytes a step from a source at least sixteen bytes
 * behind (one vector move where the processor has them), else eight.
 * The copy may run up to fifteen bytes over the end; the sixteen bytes
 * after it are put back as they were, since they are history that a
 * later distance near 32768 may still reach (the window has room behind
 * the ring for the overrun).  Right for a source at least as far behind
 * as a step is long, whose every step reads final bytes, and for a
 * source ahead of out, whose bytes are each read before the copy writes
 * over them.
 */
static inline __attribute__((always_inline)) void copy_words(uch *out, const uch *from, unsigned n)
{
    static_assert(sizeof window >= WSIZE + 16, "room for the overrun and the bytes put back");
    const uint64_t after0 = load64(out + n), after1 = load64(out + n + 8);
    if (out - from >= 16) {
        uch v[16];
        unsigned i = 0;
        do {
            memcpy(v, from + i, 16);
            memcpy(out + i, v, 16);
            i += 16;
        } while (i < n);
    } else {
        store64(out, load64(from));
        store64(out + 8, load64(from + 8));
        for (unsigned i = 16; i < n; i += 8)
            store64(out + i, load64(from + i));
    }
    store64(out + n, after0);
    store64(out + n + 8, after1);
}

/*
 * Copies a match of n bytes from dist bytes back in the ring to out, and
 * returns the new write position.  The common match neither fills the
 * ring nor reads across its end: its source lies behind it in this round
 * of the ring (whole words from eight bytes back, one byte value spread
 * for a distance of 1, byte by byte in between), or ahead of it, in the
 * previous round (whole words).  The other matches go through
 * copy_match_segments.
 */
static inline __attribute__((always_inline)) uch *copy_match(uch *out, unsigned dist, unsigned n)
{
    const unsigned w = (unsigned)(out - window);
    if (out + n < window_end) {
        if (dist <= w) {
            const uch *from = out - dist;
            if (dist >= 8) {
                copy_words(out, from, n);
            } else if (dist == 1) {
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
        const uch *from = out + (WSIZE - dist); /* the previous round: ahead of out */
        if (from + n <= window_end) {
            copy_words(out, from, n);
            return out + n;
        }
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

/*
 * A code's top-ups each read a word and move on by at most a word less a
 * byte: one with a 64-bit buffer (8 bytes read); with a 32-bit one up to
 * four (before the code, after a longer length code's first level, after
 * the distance's first-level lookup and after a longer distance code's
 * first level), 13 bytes.
 */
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

    /*
     * With a 32-bit buffer only the low bits of k count, those of a number
     * below the buffer's width, which is all that a shift by k uses anyway
     * (see TAKE_ENTRY); a 64-bit buffer keeps k exact.
     */
    constexpr unsigned count_mask = WIDE_BUFFER ? ~0u : BITBUF_BITS - 1;

#define TOP_UP()                                                 \
    do {                                                         \
        b |= load_word(in) << (k & count_mask);                  \
        in += (BITBUF_BITS - 1 - (k & count_mask)) >> 3;         \
        k |= FILL_BITS;                                          \
    } while (0)
/*
 * Takes the bits of the entry e (code and extra bits, below the buffer's
 * width).  A 32-bit buffer subtracts the whole entry from k: its bits
 * above the count change only k's bits above the buffer's width, which
 * nothing reads, and it spares the loop, short of registers there, the
 * step that takes the count out of e.
 */
#define TAKE_ENTRY(e)                             \
    do {                                          \
        if (WIDE_BUFFER) {                        \
            DUMPBITS(entry_bits(e));                  \
        } else {                                  \
            b >>= (e) & (BITBUF_BITS - 1);        \
            k -= (e);                             \
        }                                         \
    } while (0)
/* The bits of the sub-table index, or the extra bits, of the entry e. */
#define LOW_BITS(n) ((unsigned)(b & (((bitbuf_t)1 << (n)) - 1)))
/*
 * The extra bits of a length or distance entry e.  Its bits 12 and 13 are
 * 0, so the shift may take bits 8 to 13 (8 to 12) of e as they are: a
 * shift by a register uses no more of it anyway.  Masked and shifted at
 * the buffer's width, which BMI2 does in two instructions (bzhi, shrx).
 */
#define EXTRA(e) ((unsigned)((b & (((bitbuf_t)1 << entry_bits(e)) - 1)) >> ((e >> 8) & (BITBUF_BITS - 1))))
#define PUT_LITERAL(e)                     \
    do {                                   \
        *out++ = (uch)entry_value(e);      \
        if (out == window_end) {           \
            outcnt = WSIZE;                \
            flush_window();                \
            out = window;                  \
        }                                  \
    } while (0)
/* A first-level literal where the ring has room for it, and the next code's entry. */
#define LITERAL_AND_NEXT()                 \
    do {                                   \
        TAKE_ENTRY(e);                     \
        *out++ = (uch)entry_value(e);      \
        e = litlen_table[b & lmask];       \
    } while (0)

    TOP_UP();
    fast_entry e = litlen_table[b & lmask];
    for (;;) {
        if (e & FE_LITERAL) {
            /* Near the end of the ring each literal checks for the flush. */
            if (out + LITERALS_PER_TOP_UP + 1 >= window_end)
                goto single_literal;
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
                TAKE_ENTRY(e);
                *out++ = (uch)entry_value(e);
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
                DUMPBITS(entry_code_bits(e));
                /* A length here may leave a 32-bit buffer short of the distance's first level. */
                if (!WIDE_BUFFER)
                    TOP_UP();
                e = litlen_table[entry_value(e) + LOW_BITS(entry_bits(e))];
            }
            if (e & FE_LITERAL) {
            single_literal:
                TAKE_ENTRY(e);
                PUT_LITERAL(e);
                if (in > last)
                    break;
                TOP_UP();
                e = litlen_table[b & lmask];
                continue;
            }
            if ((e & FE_END) == FE_END) {
                TAKE_ENTRY(e);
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
        TAKE_ENTRY(e);
        /*
         * A first-level length takes at most LITLEN_FIRST_BITS + 5 bits,
         * and one from a sub-table follows a top-up, so the distance's
         * first level is at hand: a 32-bit buffer's second top-up need
         * not hold up the distance's lookup.
         */
        static_assert(FILL_BITS >= LITLEN_FIRST_BITS + 5 + DIST_FIRST_BITS, "the distance's first level at hand");
        e = dist_table[b & dmask];
        if (!WIDE_BUFFER)
            TOP_UP();
        if (e & FE_SPECIAL) {
            if ((e & FE_LINK) != FE_LINK) {
                r = INFLATE_BAD_DATA;
                break;
            }
            DUMPBITS(entry_code_bits(e));
            if (!WIDE_BUFFER)
                TOP_UP();
            e = dist_table[entry_value(e) + LOW_BITS(entry_bits(e))];
            if (e & FE_SPECIAL) {
                r = INFLATE_BAD_DATA;
                break;
            }
        }
        const unsigned dist = entry_value(e) + EXTRA(e);
        TAKE_ENTRY(e);
        if (in > last) {
            out = copy_match(out, dist, n);
            break;
        }
        /*
         * The next code's entry first: its lookup need not wait for the
         * copy, nor, while the bits at hand cover the first level (as they
         * nearly always do after a match from a 64-bit buffer; a 32-bit
         * one has too few left for a test worth its branch), for the
         * top-up's load.
         */
        if (WIDE_BUFFER && k >= LITLEN_FIRST_BITS) {
            e = litlen_table[b & lmask];
            TOP_UP();
        } else {
            TOP_UP();
            e = litlen_table[b & lmask];
        }
        out = copy_match(out, dist, n);
    }
#undef TOP_UP
#undef TAKE_ENTRY
#undef LOW_BITS
#undef EXTRA
#undef PUT_LITERAL
#undef LITERAL_AND_NEXT

    inptr = (unsigned)(in - inbuf);
    bits = b;
    count = k & count_mask;
    wpos = (unsigned)(out - window);
    return r;
}

#if KOVRA_X86
/* The loop compiled for BMI2 (inflate_fast_bmi2.cpp): only where cpu_has_bmi2(). */
int inflate_fast_bmi2(uint64_t &bits, unsigned &count, unsigned &wpos);
#endif

#endif
