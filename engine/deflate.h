/*
 * deflate.h: internal interfaces of the match finder, shared by its units
 * (deflate.cpp, the parsing loops and the window; longest_match.cpp, the
 * search; prefix_chains.cpp, the index of longer prefixes) and the
 * engine's own tests.
 */
#ifndef KOVRA_ENGINE_DEFLATE_H
#define KOVRA_ENGINE_DEFLATE_H

#include "engine/deflate_format.h"
#include "engine/engine.h"
#include "engine/unaligned.h"

constexpr unsigned MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1; /* 262 */
constexpr unsigned MAX_DIST = WSIZE - MIN_LOOKAHEAD;          /* 32506 */
constexpr unsigned WMASK = WSIZE - 1;
constexpr unsigned HASH_MASK = HASH_SIZE - 1;
constexpr unsigned H_SHIFT = 5;
static_assert(1u << (MIN_MATCH * H_SHIFT) == HASH_SIZE, "a hash code is made of its string's 3 bytes alone");

/* The lazy levels take no 3-byte match from further back than this: its code costs more than its literals. */
constexpr unsigned TOO_FAR = 4096;

struct config {
    ush good_length; /* shorten the search above this match length */
    ush max_lazy;    /* no lazy search above this (greedy: insertion limit) */
    ush nice_length; /* stop the search at this length */
    ush max_chain;   /* most chain entries examined */
};

extern const config configuration_table[10];
extern int eofile;
extern unsigned ins_h;

/* The search's limits at the current level, from configuration_table. */
extern unsigned good_match;
extern int nice_match;
extern unsigned max_chain_length;
/* Every position goes into the hash chains (the lazy levels, 4 to 9). */
extern bool every_position_inserted;

/*
 * Moves the n positions at p down by WSIZE as the window slides; those
 * that slide out become 0, the end of a chain.  n is a constant, so that
 * the compiler makes the loop a vector one.
 */
template <size_t n> static inline void slide_positions(ush *p)
{
    for (size_t i = 0; i < n; i++)
        p[i] = (ush)(p[i] >= WSIZE ? p[i] - WSIZE : 0);
}

/*
 * Moves the n positions at p down by WSIZE as the window slides; those
 * that slide out become 0, the end of a chain.  Eight a step where the
 * processor has SSE2 (slide_sse2.cpp), else one at a time.
 */
void slide_positions(ush *p, size_t n);
void slide_positions_sse2(ush *p, size_t n);

/*
 * Whether the chain from cur_match holds, among the entries a search
 * visits (at most max_chain_length, none at or below limit but the
 * first), one that begins with the two bytes at position scan.  Only such an
 * entry can give a match: where none does, a search finds nothing.
 */
static inline bool chain_has_candidate(unsigned scan, unsigned cur_match, unsigned limit)
{
    const uint16_t scan_start = load16(window + scan);
    unsigned c = cur_match, n = max_chain_length;
    while (load16(window + c) != scan_start) {
        c = prev[c & WMASK];
        if (c <= limit || --n == 0)
            return false;
    }
    return true;
}

int longest_match(unsigned cur_match);
void fill_window();

#endif
