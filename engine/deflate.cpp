/*
 * deflate.cpp: the lazy (levels 4-9) and greedy (levels 1-3) parsing
 * loops, and the window they parse.  Input is read into a sliding window
 * of two 32 KiB halves; every position is inserted into a hash chain of
 * the positions with the same 3-byte hash, kept in prev; longest_match
 * (longest_match.cpp) searches those chains, and every literal and match
 * goes to ct_tally.  The prefix chains (prefix_chains.cpp) hear of each
 * insertion, match, read and slide.
 */
#include "engine/deflate.h"

#include "engine/container_format.h"
#include "engine/cpu_features.h"
#include "engine/prefix_chains.h"
#include "engine/trees.h"

#include <cstring>

const config configuration_table[10] = {
    {0, 0, 0, 0},        {4, 4, 8, 4},        {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},      {8, 16, 32, 32},     {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

unsigned strstart;
unsigned lookahead;
long block_start;
unsigned match_start;
unsigned prev_length;
unsigned ins_h;
int eofile;

unsigned good_match;
int nice_match;
unsigned max_chain_length;
bool every_position_inserted;

static int compr_level;
static unsigned max_lazy_match;

static ush *const head = prev + WSIZE; /* hash head table */

static inline void update_hash(unsigned c)
{
    ins_h = ((ins_h << H_SHIFT) ^ c) & HASH_MASK;
}

/* Inserts position s into its hash chain; returns the previous head. */
static inline unsigned insert_string(unsigned s)
{
    update_hash(window[s + MIN_MATCH - 1]);
    unsigned match_head = head[ins_h];
    prev[s & WMASK] = (ush)match_head;
    head[ins_h] = (ush)s;
    /*
     * Without the prefix chains (input with few matches), the head of a
     * position a few on is a cache miss more often than not, and so are
     * the bytes it points to, which a search there reads first.  The
     * bytes of both are at hand: ask for the head of the position three
     * on now, and for what the head of the position two on (asked for a
     * position ago) points to.
     */
    if (!prefix_inserted(s, match_head)) {
        const unsigned h2 = ((ins_h << (2 * H_SHIFT)) ^ ((unsigned)window[s + 3] << H_SHIFT) ^ window[s + 4]) & HASH_MASK;
        __builtin_prefetch(&head[((h2 << H_SHIFT) ^ window[s + 5]) & HASH_MASK]);
        const unsigned c2 = head[h2];
        __builtin_prefetch(window + c2);
        __builtin_prefetch(prev + (c2 & WMASK));
    }
    return match_head;
}

void lm_init(int pack_level, ush *flags)
{
    if (pack_level < 1 || pack_level > 9)
        error("bad pack level");
    compr_level = pack_level;
    every_position_inserted = pack_level >= 4;
    memset(head, 0, HASH_SIZE * sizeof(*head));
    prefix_reset();

    good_match = configuration_table[pack_level].good_length;
    max_lazy_match = configuration_table[pack_level].max_lazy;
    nice_match = configuration_table[pack_level].nice_length;
    max_chain_length = configuration_table[pack_level].max_chain;
    if (pack_level == 1)
        *flags |= GZ_XFL_FASTEST;
    else if (pack_level == 9)
        *flags |= GZ_XFL_SLOWEST;

    strstart = 0;
    block_start = 0;
    int n = read_buf((char *)window, 2 * WSIZE);
    if (n == 0 || n == -1) {
        eofile = 1;
        lookahead = 0;
        return;
    }
    lookahead = (unsigned)n;
    eofile = 0;
    prefix_input_read(false);
    while (lookahead < MIN_LOOKAHEAD && !eofile)
        fill_window();
    ins_h = ((unsigned)window[0] << H_SHIFT) ^ window[1];
}

void slide_positions(ush *p, size_t n)
{
#if KOVRA_X86
    if (cpu_has_sse2()) {
        slide_positions_sse2(p, n);
        return;
    }
#endif
    for (size_t i = 0; i < n; i++)
        p[i] = (ush)(p[i] >= WSIZE ? p[i] - WSIZE : 0);
}

void fill_window()
{
    unsigned more = window_size - lookahead - strstart;
    bool slid = false;

    if (strstart >= WSIZE + MAX_DIST) {
        memcpy(window, window + WSIZE, WSIZE);
        match_start -= WSIZE;
        strstart -= WSIZE;
        block_start -= (long)WSIZE;
        slide_positions(head, HASH_SIZE);
        slide_positions(prev, WSIZE);
        prefix_slide();
        slid = true;
        more += WSIZE;
    }
    if (!eofile) {
        int n = read_buf((char *)window + strstart + lookahead, more);
        if (n == 0 || n == -1)
            eofile = 1;
        else
            lookahead += (unsigned)n;
    }
    prefix_input_read(slid);
}

static inline void flush_current_block(int eof)
{
    flush_block(block_start >= 0L ? (const char *)&window[(unsigned)block_start] : nullptr,
                (ulg)((long)strstart - block_start), eof);
}

/* Levels 1 to 3: take every match at once. */
static void deflate_fast()
{
    unsigned match_length = 0;
    prev_length = MIN_MATCH - 1;
    while (lookahead != 0) {
        unsigned hash_head = insert_string(strstart);
        match_length = 0;
        if (hash_head != 0 && strstart - hash_head <= MAX_DIST) {
            match_length = (unsigned)longest_match(hash_head);
            if (match_length > lookahead)
                match_length = lookahead;
        }
        int flush;
        if (match_length >= MIN_MATCH) {
            flush = ct_tally((int)(strstart - match_start), (int)(match_length - MIN_MATCH));
            lookahead -= match_length;
            if (match_length <= max_lazy_match) {
                match_length--;
                do {
                    strstart++;
                    insert_string(strstart);
                } while (--match_length != 0);
                strstart++;
            } else {
                strstart += match_length;
                match_length = 0;
                ins_h = ((unsigned)window[strstart] << H_SHIFT) ^ window[strstart + 1];
            }
        } else {
            flush = ct_tally_literal(window[strstart]);
            lookahead--;
            strstart++;
        }
        if (flush) {
            flush_current_block(0);
            block_start = (long)strstart;
        }
        while (lookahead < MIN_LOOKAHEAD && !eofile)
            fill_window();
    }
    flush_current_block(1);
}

/*
 * The lazy loop's steps for a run of literals, on input with few matches
 * (where literal_runs_allowed()): from a position where no match is held
 * back and a literal waits, each position whose chain holds no candidate
 * only passes the waiting literal on and becomes the waiting one, as the
 * loop below would do, with less said to the globals.  Stops with
 * lookahead down to MIN_LOOKAHEAD, so that no more input is needed, and
 * returns false; or at a position whose chain holds a candidate, which it
 * has inserted, and returns true with its chain's head in hash_head.
 */
static bool literal_run(unsigned &hash_head)
{
    unsigned s = strstart, left = lookahead;
    bool found = false;
    while (left > MIN_LOOKAHEAD) {
        hash_head = insert_string(s);
        if (hash_head != 0 && s - hash_head <= MAX_DIST &&
            chain_has_candidate(s, hash_head, s > MAX_DIST ? s - MAX_DIST : 0)) {
            found = true;
            break;
        }
        if (ct_tally_literal(window[s - 1])) {
            strstart = s;
            flush_current_block(0);
            block_start = (long)s;
        }
        s++;
        left--;
    }
    strstart = s;
    lookahead = left;
    return found;
}

/*
 * Levels 4 to 9: hold each match back one position and take it only if
 * the next position does not find a longer one.
 */
static void deflate_lazy()
{
    unsigned match_length = MIN_MATCH - 1;
    int match_available = 0;
    while (lookahead != 0) {
        unsigned hash_head;
        if (match_available && match_length == MIN_MATCH - 1 && lookahead > MIN_LOOKAHEAD && literal_runs_allowed()) {
            if (!literal_run(hash_head))
                continue;
        } else {
            hash_head = insert_string(strstart);
        }
        prev_length = match_length;
        unsigned prev_match = match_start;
        match_length = MIN_MATCH - 1;

        if (hash_head != 0 && prev_length < max_lazy_match && strstart - hash_head <= MAX_DIST) {
            match_length = (unsigned)longest_match(hash_head);
            if (match_length > lookahead)
                match_length = lookahead;
            /* A 3-byte match far back costs more than its literals. */
            if (match_length == MIN_MATCH && strstart - match_start > TOO_FAR)
                match_length--;
        }

        if (prev_length >= MIN_MATCH && match_length <= prev_length) {
            int flush = ct_tally((int)(strstart - 1 - prev_match), (int)(prev_length - MIN_MATCH));
            lookahead -= prev_length - 1;
            prefix_matched(prev_length);
            /* The match's other positions go in; locals, as the index's calls could change any global. */
            const unsigned last = strstart + prev_length - 1;
            for (unsigned s = strstart + 1; s < last; s++)
                insert_string(s);
            prev_length = 0;
            match_available = 0;
            match_length = MIN_MATCH - 1;
            strstart = last;
            if (flush) {
                flush_current_block(0);
                block_start = (long)strstart;
            }
        } else if (match_available) {
            if (ct_tally_literal(window[strstart - 1])) {
                flush_current_block(0);
                block_start = (long)strstart;
            }
            strstart++;
            lookahead--;
        } else {
            match_available = 1;
            strstart++;
            lookahead--;
        }
        while (lookahead < MIN_LOOKAHEAD && !eofile)
            fill_window();
    }
    if (match_available)
        ct_tally_literal(window[strstart - 1]);
    flush_current_block(1);
}

void deflate()
{
    if (compr_level <= 3)
        deflate_fast();
    else
        deflate_lazy();
}
