/*
 * longest_match.cpp: the match search.  Walks the 3-byte hash chain of
 * the string at strstart, and the prefix chains (prefix_chains.cpp) once
 * the best match is long enough; compares eight bytes at a time, and
 * settles runs of one byte value a stretch at a time.  Finds the same
 * match as visiting every chain entry, which the reference build does
 * (longest_match_plain.cpp).
 */
#include "engine/deflate.h"
#include "engine/prefix_chains.h"
#include "engine/unaligned.h"

/*
 * Length of the common prefix of a and b from offset 3 on, compared in
 * groups of eight bytes up to offset 258 (the last group ends there).
 */
static inline unsigned match_length_from3(const uch *a, const uch *b)
{
    for (unsigned off = 3; off < MAX_MATCH; off += 8) {
        uint64_t x = load64(a + off) ^ load64(b + off);
        if (x != 0)
            return off + equal_low_bytes(x);
    }
    return MAX_MATCH;
}

/*
 * Runs of one byte value.  When the string at strstart begins with a run
 * of a byte v (at least three), every chain entry that begins with v v
 * sits inside an earlier run of v, and the run positions below it follow
 * it in the chain one by one: each of them was inserted right after the
 * one before, with the same three bytes v v v.  The match length of such
 * an entry follows from the two run lengths alone, unless they are equal,
 * so a whole stretch of entries is settled at once.  The outcome is the
 * one of visiting the entries one at a time: the same entries count
 * against the chain limit, and the same entry is kept.  This needs every
 * position in the chains, which holds for the lazy levels only.
 */
static inline uint64_t repeat_byte(uch v)
{
    return 0x0101010101010101ull * v;
}

/*
 * Length of the run of pat's byte at p, whose first three bytes are known
 * to be in it, counted up to max (at most 258).  Reads no further than
 * p + 258.
 */
static inline unsigned run_length_from3(const uch *p, uint64_t pat, unsigned max)
{
    for (unsigned off = 3; off < max; off += 8) {
        uint64_t x = load64(p + off) ^ pat;
        if (x != 0) {
            unsigned n = off + equal_low_bytes(x);
            return n < max ? n : max;
        }
    }
    return max;
}

/* What longest_match keeps while it walks a chain. */
struct match_state {
    const uch *scan;
    unsigned best_len;
    unsigned tail;     /* offset of the bytes that end the best match */
    uint32_t end_mask; /* which of the four bytes at tail count: all, or the first two */
    uint32_t scan_end; /* the current string's bytes at tail that count */
};

/*
 * Makes len the length to beat, with the bytes that end it.  Four bytes
 * are read at tail either way (the window has room past every string),
 * and a mask keeps two of them while len < 6, so that the test of an
 * entry takes no branch on len.
 */
static inline void set_length(match_state &m, unsigned len)
{
    m.best_len = len;
    m.tail = len >= 6 ? len - 3 : len - 1;
    m.end_mask = len >= 6 ? 0xffffffffu : (KOVRA_BIG_ENDIAN ? 0xffff0000u : 0xffffu);
    m.scan_end = load32(m.scan + m.tail) & m.end_mask;
}

static inline void set_best(match_state &m, unsigned pos, unsigned len)
{
    match_start = pos;
    set_length(m, len);
}

/*
 * consider() compares the chain entry at pos with the current string and
 * keeps it if it is longer than the best so far; returns 1 once it reaches
 * nice_match.  A candidate can beat best_len only if it equals the current string at
 * offsets 0, 1 and 3 to best_len (offset 2 follows from the hash).
 * Testing the four bytes that end at best_len (two while best_len < 6) and
 * the first two (may_beat) drops the others before a full compare; the
 * result is the same as testing the single bytes at best_len and
 * best_len - 1.
 */
/* The test itself, on values that a tight loop keeps in locals. */
static inline bool ends_and_starts_alike(const uch *match, unsigned tail, uint32_t end_mask,
                                         uint32_t scan_end, uint16_t scan_start)
{
    return (load32(match + tail) & end_mask) == scan_end && load16(match) == scan_start;
}

static inline bool may_beat(const match_state &m, unsigned pos)
{
    return ends_and_starts_alike(window + pos, m.tail, m.end_mask, m.scan_end, load16(m.scan));
}

/* The full compare of an entry that may_beat let through. */
static inline int compare(match_state &m, unsigned pos)
{
    unsigned len = match_length_from3(m.scan, window + pos);
    if (len <= m.best_len)
        return 0;
    set_best(m, pos, len);
    return len >= (unsigned)nice_match;
}

static inline int consider(match_state &m, unsigned pos)
{
    return may_beat(m, pos) ? compare(m, pos) : 0;
}

/*
 * Settles the entry at pos, inside an earlier run of the byte in pat, and
 * the n - 1 run entries below it; the current string begins with a run of
 * scan_run bytes (258 standing for 258 or more).  Returns 1 once a match
 * reaches nice_match.
 */
static int settle_run(match_state &m, unsigned pos, unsigned n, uint64_t pat, unsigned scan_run)
{
    unsigned run = run_length_from3(window + pos, pat, scan_run < MAX_MATCH ? scan_run + 1 : MAX_MATCH);
    if (run > scan_run) {
        /* Every entry here matches exactly scan_run bytes. */
        if (scan_run <= m.best_len)
            return 0;
        set_best(m, pos, scan_run);
        return scan_run >= (unsigned)nice_match;
    }
    if (run == scan_run) /* the first entry needs the full compare, the rest match scan_run bytes */
        return consider(m, pos);

    /*
     * Entry k (from 0) matches run + k bytes until k reaches scan_run -
     * run, where the runs are equal and the bytes after them decide; the
     * entries after that match scan_run bytes.  Along the ramp each entry
     * past best_len becomes the best, so the first one that reaches
     * nice_match ends the search, and otherwise the last one is kept.
     */
    const unsigned to_equal = scan_run - run;
    const unsigned ramp = to_equal < n ? to_equal : n;
    const unsigned to_nice = (unsigned)nice_match > run ? (unsigned)nice_match - run : 0;
    if (to_nice < ramp && run + to_nice > m.best_len) {
        set_best(m, pos - to_nice, run + to_nice);
        return 1;
    }
    if (run + ramp - 1 > m.best_len)
        set_best(m, pos - (ramp - 1), run + ramp - 1);
    return to_equal < n ? consider(m, pos - to_equal) : 0;
}

/*
 * The prefix chain that the rest of a search can walk once the best
 * match is best bytes long, or -1 while the 3-byte chain must be walked:
 * the deepest level whose prefix every winner shares (at most best + 1
 * bytes).  For a string that begins with a run of scan_run bytes, a
 * prefix no longer than the run would hold every position inside the
 * earlier runs, which the run stretches of longest_match settle faster.
 */
static inline int prefix_level(unsigned best, unsigned scan_run)
{
    int level = PREFIX_LEVELS - 1;
    while (level >= 0 && best + 1 < PREFIX_BYTES[level])
        level--;
    return level >= 0 && PREFIX_BYTES[level] > scan_run ? level : -1;
}

/*
 * The rest of a search, along the prefix chain of the current string at
 * the given level.  head_number is the number of the 3-byte chain's head
 * cur_match, places the most entries the walk may take; entries at or
 * above visited were seen in the 3-byte chain already and are passed
 * over.
 */
static void prefix_walk(match_state &m, int level, unsigned cur_match, unsigned head_number,
                        unsigned places, unsigned limit, unsigned visited, unsigned scan_run)
{
    unsigned c = strstart;
    for (;;) {
        /*
         * Entries that cannot win are passed over before their place is
         * looked up: the places rise along the chain, so the first
         * candidate past the limit still ends the walk where the 3-byte
         * walk would have ended it.  The tight loop keeps what the test
         * reads in locals: only a longer match changes it.
         */
        const ush *const links = prefix_chain((unsigned)level);
        const unsigned tail = m.tail;
        const uint32_t end_mask = m.end_mask, scan_end = m.scan_end;
        const uint16_t scan_start = load16(m.scan);
        for (;;) {
            c = links[c & WMASK];
            if (c <= limit && c != cur_match)
                return;
            if (c < visited && ends_and_starts_alike(window + c, tail, end_mask, scan_end, scan_start))
                break;
        }
        if (!same_prefix((unsigned)level, window + c, m.scan))
            continue;
        if ((ush)(head_number - prefix_number(c)) >= places)
            return;
        if (compare(m, c))
            return;
        visited = c;
        const int deeper = prefix_level(m.best_len, scan_run);
        if (deeper > level) {
            level = deeper;
            /* c is in the deeper chain if it shares its prefix; else start over. */
            if (PREFIX_BYTES[level] > m.best_len)
                c = strstart;
        }
    }
}

/*
 * The rest of a search for a string that begins with a run of scan_run
 * (at least 4) bytes of pat's value, once the best match has 3 bytes.
 * Only entries that begin with 4 such bytes can still win, and those lie
 * inside earlier runs: they are the entries of the 4-byte prefix chain
 * of the current string (less other prefixes with the same hash).  Each
 * run met there is settled as one stretch, as longest_match settles it
 * in the 3-byte chain (whose entries of a run are the same positions,
 * in the same places, besides the run's last three positions, which
 * cannot match 4 bytes); the walk goes on below the stretch.
 */
static void run_walk(match_state &m, unsigned cur_match, unsigned head_number, unsigned places,
                     unsigned limit, unsigned visited, uint64_t pat, unsigned scan_run)
{
    unsigned c = strstart;
    for (;;) {
        c = prefix_next(0, c);
        if (c <= limit && c != cur_match)
            return;
        if (c >= visited || !same_prefix(0, window + c, m.scan))
            continue;
        /*
         * A run that ends before strstart's run would (at a top, the byte
         * after the four is another) and is shorter than both the current
         * string's run and best + 1 cannot win: each of its entries
         * matches exactly the rest of the run from there.  Its link passes
         * over the runs that are shorter still, at once.
         */
        const unsigned least = scan_run < m.best_len + 1 ? scan_run : m.best_len + 1;
        while (window[c + 4] != (uch)pat && run_length_at_top(c) < least) {
            /* Position 0 and below (slid out) are no entries. */
            const unsigned back = run_skip_at_top(c);
            if (back == 0 || back >= c)
                return;
            c -= back;
            if (c <= limit && c != cur_match)
                return;
        }
        const unsigned place = (ush)(head_number - prefix_number(c));
        if (place >= places)
            return;
        /* Entries this stretch may take: the chain limit and MAX_DIST. */
        unsigned avail = c > limit ? c - limit : 1;
        if (avail > places - place)
            avail = places - place;
        const unsigned n = 1 + run_length_below(window + c, pat, avail - 1);
        const unsigned best_before = m.best_len;
        if (settle_run(m, c, n, pat, scan_run))
            return;
        visited = c = c - (n - 1);
        if (m.best_len != best_before) {
            const int level = prefix_level(m.best_len, scan_run);
            if (level >= 0) {
                prefix_walk(m, level, cur_match, head_number, places, limit, visited, scan_run);
                return;
            }
        }
    }
}

/* The search proper, once some entry of the chain begins like the current string. */
[[gnu::noinline]] static int search(unsigned cur_match, unsigned limit)
{
    unsigned chain_length = max_chain_length;
    match_state m;
    m.scan = window + strstart;
    set_length(m, prev_length);

    if (prev_length >= good_match)
        chain_length >>= 2;

    const uch *scan = m.scan;
    const uint16_t scan_start = load16(scan);
    unsigned scan_run = 0;
    uint64_t pat = 0;
    if (every_position_inserted && scan[0] == scan[1] && scan[1] == scan[2]) {
        pat = repeat_byte(scan[0]);
        scan_run = run_length_from3(scan, pat, MAX_MATCH);
    }

    const unsigned chain_head = cur_match;
    const bool prefix_on = prefix_ready();
    /* Looked up only with the prefix chains on: on packed input it is a cache miss per search. */
    const unsigned head_number = prefix_on ? prefix_number(cur_match) : 0;
    const unsigned places = chain_length;
    unsigned best_seen = prefix_on ? m.best_len : MAX_MATCH + 1; /* never matched when off */
    int level = prefix_on ? prefix_level(best_seen, scan_run) : -1;
    if (level >= 0) {
        prefix_walk(m, level, cur_match, head_number, places, limit, strstart, scan_run);
        return (int)m.best_len;
    }
    if (prefix_on && scan_run >= PREFIX_BYTES[0] && best_seen + 1 >= PREFIX_BYTES[0]) {
        run_walk(m, cur_match, head_number, places, limit, strstart, pat, scan_run);
        return (int)m.best_len;
    }
    /*
     * The lazy levels drop a match of 3 bytes from further back than
     * TOO_FAR, as if nothing had been found: beyond that distance only
     * entries that share 4 bytes still count, and while none has been
     * found, those are the entries of the 4-byte chain.  So a walk that
     * reaches an entry below far goes on there; this ends most walks
     * through long 3-byte chains of other strings with the same hash.
     * (Only match_start would tell: the plain walk leaves it at the
     * 3-byte match it dropped, which nothing reads.)  With the prefix
     * chains on, the loop below leaves for a prefix walk as soon as a
     * match of 3 bytes is found, so far holds as long as it runs.
     */
    const unsigned far = prefix_on && every_position_inserted && m.best_len < MIN_MATCH && scan_run == 0 &&
                                 strstart > TOO_FAR
                             ? strstart - TOO_FAR
                             : 0;
    for (;;) {
        if (scan_run == 0) {
            /*
             * Entries that fail the quick test are passed over in a tight
             * loop with what the test reads in locals; it stops where the
             * loop below would: at the chain's limits, or below far.
             */
            const unsigned tail = m.tail;
            const uint32_t end_mask = m.end_mask, scan_end = m.scan_end;
            while (!ends_and_starts_alike(window + cur_match, tail, end_mask, scan_end, scan_start)) {
                cur_match = prev[cur_match & WMASK];
                if (cur_match <= limit || --chain_length == 0)
                    return (int)m.best_len;
                if (cur_match < far) {
                    prefix_walk(m, 0, chain_head, head_number, places, limit, cur_match + 1, scan_run);
                    return (int)m.best_len;
                }
            }
        }
        if (scan_run != 0 && load16(window + cur_match) == scan_start) {
            /* Entries this stretch may take: the chain limit and MAX_DIST. */
            unsigned avail = cur_match > limit ? cur_match - limit : 1;
            if (avail > chain_length)
                avail = chain_length;
            const unsigned n = 1 + run_length_below(window + cur_match, pat, avail - 1);
            if (settle_run(m, cur_match, n, pat, scan_run))
                break;
            cur_match -= n - 1;
            chain_length -= n - 1;
        } else if (consider(m, cur_match)) {
            break;
        }
        /* Once the best match is long enough, only a prefix chain's entries can win. */
        if (m.best_len != best_seen && prefix_on) {
            best_seen = m.best_len;
            if ((level = prefix_level(best_seen, scan_run)) >= 0) {
                prefix_walk(m, level, cur_match, head_number, places, limit, cur_match, scan_run);
                break;
            }
            if (scan_run >= PREFIX_BYTES[0] && best_seen + 1 >= PREFIX_BYTES[0]) {
                run_walk(m, cur_match, head_number, places, limit, cur_match, pat, scan_run);
                break;
            }
        }
        cur_match = prev[cur_match & WMASK];
        if (cur_match <= limit || --chain_length == 0)
            break;
        if (cur_match < far) {
            prefix_walk(m, 0, chain_head, head_number, places, limit, cur_match + 1, scan_run);
            break;
        }
    }
    return (int)m.best_len;
}

/*
 * Finds the longest match for the string at strstart along the chain that
 * starts at cur_match, visiting at most max_chain_length entries (a
 * quarter of them once prev_length reaches good_match) and none further
 * back than MAX_DIST.  The first of several equally long matches, the
 * nearest, is kept in match_start; returns its length, or prev_length if
 * nothing longer was found.
 *
 * Every match is at least 3 bytes long, so only an entry that begins with
 * the current string's first two bytes can give one.  On input that hardly
 * compresses (where the prefix chains are dropped), most chains hold none:
 * a short walk that looks at those two bytes alone settles such searches
 * before any of the search's set-up.  It walks at least the entries that
 * the search would visit, so when it meets none, the search would have
 * found nothing either.  Elsewhere it would only cost time.
 */
int longest_match(unsigned cur_match)
{
    const unsigned limit = strstart > MAX_DIST ? strstart - MAX_DIST : 0;
    if (prefix_kept() || chain_has_candidate(strstart, cur_match, limit))
        return search(cur_match, limit);
    return (int)prev_length;
}
