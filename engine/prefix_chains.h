/*
 * prefix_chains.h: the match finder's index of longer prefixes, beside
 * the 3-byte hash chains (see prefix_chains.cpp for what it holds).
 *
 * deflate.cpp tells the index what happens to the window: a reset, each
 * insertion, each match taken, each read and slide.  longest_match.cpp
 * walks it: the chain of a prefix level, and each position's number in
 * its 3-byte bucket.  The reference build (KOVRA_PLAIN_MATCH) keeps no
 * such index: there the calls below do nothing, prefix_chains.cpp is not
 * built, and every search walks the 3-byte chain.
 */
#ifndef KOVRA_ENGINE_PREFIX_CHAINS_H
#define KOVRA_ENGINE_PREFIX_CHAINS_H

#include "engine/deflate.h"

#ifndef KOVRA_PLAIN_MATCH

#include "engine/unaligned.h"

constexpr unsigned PREFIX_LEVELS = 4;
constexpr unsigned PREFIX_BYTES[PREFIX_LEVELS] = {4, 6, 8, 16};

/* Empties the index and turns it on: the start of a file. */
void prefix_reset();
/* Numbers s in its 3-byte chain, above below, and links it into the prefix chains. */
void prefix_note(unsigned s, unsigned below);
/* Links in the positions whose prefixes have become final. */
void prefix_let_in();
/* The window has slid down by WSIZE. */
void prefix_slide();
/*
 * Input was read (after a slide, if slid): which positions now have
 * final prefixes, and, at the levels that insert every position, whether
 * the chains are worth keeping for the next 32 KiB.
 */
void prefix_input_read(bool slid);

/* Read by the inline calls below only. */
extern bool prefix_on;
extern unsigned last_inserted;
extern unsigned matched_bytes;
extern unsigned waiting_count;
extern ush position_number[WSIZE];
extern ush prefix_prev[PREFIX_LEVELS][WSIZE];
extern ush run_total[WSIZE];
extern ush run_skip[WSIZE];

/* Position s went into its hash chain, above below; returns whether the chains are kept. */
static inline bool prefix_inserted(unsigned s, unsigned below)
{
    last_inserted = s;
    if (!prefix_on)
        return false;
    prefix_note(s, below);
    return true;
}

/* A match of len bytes was taken. */
static inline void prefix_matched(unsigned len)
{
    matched_bytes += len;
}

/* Whether the chains are kept now. */
static inline bool prefix_kept()
{
    return prefix_on;
}

/*
 * Whether the lazy parsing loop may take a run of literals on its own
 * (deflate.cpp): with the chains dropped, a search that finds no
 * two-byte candidate finds nothing, which the loop can see for itself.
 */
static inline bool literal_runs_allowed()
{
    return !prefix_on;
}

/* Whether a search can walk the chains: they are kept, and every position up to strstart is in. */
static inline bool prefix_ready()
{
    if (waiting_count != 0)
        prefix_let_in();
    return prefix_on;
}

/* The links of the chains of the given level, indexed by position & WMASK. */
static inline const ush *prefix_chain(unsigned level)
{
    return prefix_prev[level];
}

/* The next position down the chain of the given level. */
static inline unsigned prefix_next(unsigned level, unsigned pos)
{
    return prefix_prev[level][pos & WMASK];
}

/* The number of pos in its 3-byte bucket, modulo 2^16. */
static inline unsigned prefix_number(unsigned pos)
{
    return position_number[pos & WMASK];
}

/*
 * Runs of one byte value.  A run's top is its last position whose first
 * four bytes are the run's byte: the position 4 bytes before the run
 * ends.  At each top in the window the index keeps the run's length and
 * how far back the top of the nearest earlier run of the same byte that
 * is at least as long lies (0: no such run within reach), so that a
 * search for a string that begins with a run can pass over whole series
 * of runs too short to win.
 */
static inline bool is_run_top(const uch *p)
{
    return p[4] != p[0] && load32(p) == 0x01010101u * p[0];
}

/* The length of the run whose top is pos. */
static inline unsigned run_length_at_top(unsigned pos)
{
    return run_total[pos & WMASK];
}

/* How far back from the top pos the nearest earlier run at least as long has its top; 0 for none. */
static inline unsigned run_skip_at_top(unsigned pos)
{
    return run_skip[pos & WMASK];
}

/* How many bytes just below p are pat's byte, counted up to max. */
static inline unsigned run_length_below(const uch *p, uint64_t pat, unsigned max)
{
    unsigned n = 0;
    while (n + 8 <= max) {
        uint64_t x = load64(p - n - 8) ^ pat;
        if (x != 0)
            return n + equal_high_bytes(x);
        n += 8;
    }
    while (n < max && p[-1 - (long)n] == (uch)pat)
        n++;
    return n;
}

template <unsigned n> static inline bool same_first_bytes(const uch *a, const uch *b)
{
    uint64_t x = first_bytes<uint64_t>(a, n < 8 ? n : 8) ^ first_bytes<uint64_t>(b, n < 8 ? n : 8);
    if (n > 8)
        x |= first_bytes<uint64_t>(a + 8, n - 8) ^ first_bytes<uint64_t>(b + 8, n - 8);
    return x == 0;
}

/* Whether a and b share the prefix of the given level. */
template <unsigned tried = 0> static inline bool same_prefix(unsigned level, const uch *a, const uch *b)
{
    if constexpr (tried + 1 < PREFIX_LEVELS) {
        if (level != tried)
            return same_prefix<tried + 1>(level, a, b);
    }
    return same_first_bytes<PREFIX_BYTES[tried]>(a, b);
}

#else /* the reference build: no index */

static inline void prefix_reset() {}
static inline bool prefix_inserted(unsigned, unsigned)
{
    return false;
}
static inline void prefix_matched(unsigned) {}
static inline bool literal_runs_allowed()
{
    return false;
}
static inline void prefix_slide() {}
static inline void prefix_input_read(bool) {}

#endif
#endif
