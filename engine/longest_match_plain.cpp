/*
 * longest_match_plain.cpp: the match search of the reference build
 * (kv_engine_plain), in place of longest_match.cpp.  Visits every entry
 * of the 3-byte hash chain, one at a time, and compares a byte at a
 * time: no prefix chains, no run stretches, no word loads.  What the
 * differential tests hold the fast search against.
 */
#include "engine/deflate.h"

/*
 * Finds the longest match for the string at strstart along the chain that
 * starts at cur_match, visiting at most max_chain_length entries (a
 * quarter of them once prev_length reaches good_match) and none further
 * back than MAX_DIST.  The first of several equally long matches, the
 * nearest, is kept in match_start; returns its length, or prev_length if
 * nothing longer was found.
 */
int longest_match(unsigned cur_match)
{
    unsigned chain_length = max_chain_length;
    const unsigned limit = strstart > MAX_DIST ? strstart - MAX_DIST : 0;
    const uch *scan = window + strstart;
    unsigned best_len = prev_length;

    if (prev_length >= good_match)
        chain_length >>= 2;

    do {
        const uch *match = window + cur_match;
        /* Only a string that also ends like the best one can be longer. */
        if (match[best_len] != scan[best_len] || match[best_len - 1] != scan[best_len - 1])
            continue;
        unsigned len = 0;
        while (len < MAX_MATCH && match[len] == scan[len])
            len++;
        if (len > best_len) {
            match_start = cur_match;
            best_len = len;
            if (len >= (unsigned)nice_match)
                break;
        }
    } while ((cur_match = prev[cur_match & WMASK]) > limit && --chain_length != 0);
    return (int)best_len;
}
