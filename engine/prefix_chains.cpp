/*
 * prefix_chains.cpp: the prefix chains, an index of the window's
 * positions by their first 4, 6, 8 and 16 bytes, and each position's
 * number in its 3-byte hash bucket; with their life cycle: positions
 * wait until their prefixes are final, the chains slide with the window,
 * and they are dropped and rebuilt as the input's matches come and go.
 *
 * Why: most entries of a long hash chain cannot beat the best match
 * found so far: a candidate can only be longer than best if its first
 * best + 1 bytes equal those of the current string.  So beside the
 * 3-byte chains, every position is also linked into a chain of the
 * positions whose first 4 bytes hash alike, and into ones for 6, 8 and
 * 16 bytes.  Once the best match has 3 bytes (5, 7, 15 bytes), a search
 * walks the 4-byte (6-, 8-, 16-byte) chain of the current string
 * instead: in the same order, it holds every entry of the 3-byte chain
 * that can still win, besides entries of other prefixes with the same
 * hash, which are passed over.  The 6-byte chains are there for binary
 * code, whose searches mostly stop at 5 or 6 bytes: in the 4-byte chain
 * nearly every entry met there fails to reach them.
 *
 * The 3-byte chain's limits still apply without walking it: each
 * position is numbered within its 3-byte bucket as it is inserted, one
 * more than the entry below it in the chain, so an entry's place in the
 * 3-byte walk is the head's number minus its own.  (An entry below that
 * a search can no longer reach may have lent a stale number: then so
 * are all entries further down, and no difference that counts is off.)
 * The first entry whose place reaches the chain limit ends the search,
 * as it would end the 3-byte walk; MAX_DIST is a position, checked as
 * before.  The matches, and so the output, are those of the plain walk.
 */
#include "engine/prefix_chains.h"

#include <cstring>

constexpr unsigned PREFIX_HASH_BITS = 14;

bool prefix_on;               /* the prefix chains are up to date */
unsigned last_inserted;       /* the position inserted last */
unsigned matched_bytes;       /* input covered by matches since the last slide */
ush position_number[WSIZE];   /* each position's number in its 3-byte bucket */
ush prefix_prev[PREFIX_LEVELS][WSIZE];
ush run_total[WSIZE];         /* at each run top: the run's length */
ush run_skip[WSIZE];          /* at each run top: back to the nearest earlier top of a run as long */

static ush prefix_head[PREFIX_LEVELS][1u << PREFIX_HASH_BITS];

/*
 * A multiplicative hash of the prefix of the given level at p: of each
 * word of it, multiplied by a word of its own, the top bits.  Only the
 * chains' lengths depend on it, never the matches.
 */
template <unsigned level> static inline unsigned prefix_hash(const uch *p)
{
    constexpr unsigned n = PREFIX_BYTES[level];
#if KOVRA_WORD64
    uint64_t a = first_bytes<uint64_t>(p, n < 8 ? n : 8) * 0x9E3779B97F4A7C15ull;
    if (n > 8)
        a ^= first_bytes<uint64_t>(p + 8, n - 8) * 0xC2B2AE3D27D4EB4Full;
    return (unsigned)(a >> (64 - PREFIX_HASH_BITS));
#else
    constexpr uint32_t K[4] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu};
    static_assert(n >= 4 && n <= 16, "one to four words");
    uint32_t a = first_bytes<uint32_t>(p, 4) * K[0];
    for (unsigned i = 4; i < n; i += 4)
        a ^= first_bytes<uint32_t>(p + i, n - i < 4 ? n - i : 4) * K[i / 4];
    return a >> (32 - PREFIX_HASH_BITS);
#endif
}

/*
 * A position goes into the prefix chains only once the bytes of its
 * longest prefix are final.  The match finder inserts positions up to
 * 257 bytes ahead of strstart with only 262 bytes of lookahead, so a
 * 16-byte prefix can reach past the input read so far: into bytes that
 * the next read, after the window slides, replaces.  Such positions wait
 * here, in order, until more input has come or the input has ended
 * (after that the window never changes); at most 11 ever wait.  Every
 * search first lets in the ones that are final, which then include all
 * positions up to strstart.
 */
constexpr unsigned PREFIX_WAIT = 32;
static unsigned waiting[PREFIX_WAIT]; /* positions in insertion order, from waiting_first */
static unsigned waiting_first;
unsigned waiting_count;
static unsigned final_below;          /* positions below this have final prefixes */

static inline bool prefix_final(unsigned s)
{
    return s < final_below;
}

/*
 * Links s into the chain of each level.  Each level's links are an array
 * of their own: a walk reads one level's, insertions write them in order.
 */
template <unsigned level = 0> [[gnu::always_inline]] static inline void prefix_link(unsigned s)
{
    if constexpr (level < PREFIX_LEVELS) {
        const unsigned h = prefix_hash<level>(window + s);
        prefix_prev[level][s & WMASK] = prefix_head[level][h];
        prefix_head[level][h] = (ush)s;
        prefix_link<level + 1>(s);
    }
}

/*
 * The top of the latest run of each byte value, or 0 for none.  Position
 * 0 can stand for none: no search reaches it, as no match starts there.
 */
static unsigned last_run_top[256];

/*
 * Records the run whose top is s: its length (counted down to the
 * window's start; any part beyond a search's reach only makes it longer
 * than what the search can use, and so never passes over a run that
 * could win) and the nearest earlier top of a run as long, found by
 * following the earlier runs' own links, each of which passes over runs
 * shorter than its own.  A top whose entry may already have been written
 * over by a later position (WSIZE back or more) ends the search for one:
 * such a run lies beyond every search that can reach s.
 */
static void note_run(unsigned s)
{
    const uch v = window[s];
    const unsigned total = 4 + run_length_below(window + s, 0x0101010101010101ull * v, s);
    unsigned p = last_run_top[v];
    while (p != 0 && p + WSIZE > s && run_total[p & WMASK] < total) {
        const unsigned back = run_skip[p & WMASK];
        p = back != 0 && back < p ? p - back : 0;
    }
    run_total[s & WMASK] = (ush)total;
    run_skip[s & WMASK] = (ush)(p != 0 && p + WSIZE > s ? s - p : 0);
    last_run_top[v] = s;
}

static inline void prefix_insert(unsigned s)
{
    prefix_link(s);
    /* The runs matter to the lazy levels' searches only, where every position is in. */
    if (every_position_inserted && is_run_top(window + s))
        note_run(s);
}

void prefix_let_in()
{
    while (waiting_count != 0 && prefix_final(waiting[waiting_first])) {
        prefix_insert(waiting[waiting_first]);
        waiting_first = (waiting_first + 1) % PREFIX_WAIT;
        waiting_count--;
    }
}

static void prefix_enqueue_slow(unsigned s)
{
    prefix_let_in();
    if (waiting_count == 0 && prefix_final(s)) {
        prefix_insert(s);
        return;
    }
    waiting[(waiting_first + waiting_count) % PREFIX_WAIT] = s;
    waiting_count++;
}

static inline void prefix_enqueue(unsigned s)
{
    if (waiting_count == 0 && prefix_final(s))
        prefix_insert(s);
    else
        prefix_enqueue_slow(s);
}

/*
 * Out of line, so that insert_string, which calls it through
 * prefix_inserted, stays small enough to be inlined in the parsing
 * loops, where it runs at every position of the input.
 */
[[gnu::noinline]] void prefix_note(unsigned s, unsigned below)
{
    position_number[s & WMASK] = (ush)(position_number[below & WMASK] + 1);
    prefix_enqueue(s);
}

void prefix_reset()
{
    memset(prefix_head, 0, sizeof prefix_head);
    memset(last_run_top, 0, sizeof last_run_top);
    waiting_first = waiting_count = 0;
    prefix_on = true;
    last_inserted = 0;
    matched_bytes = 0;
}

void prefix_slide()
{
    /* Chains that are off are rebuilt before use: nothing to slide. */
    if (prefix_on) {
        slide_positions(&prefix_head[0][0], sizeof prefix_head / sizeof(ush));
        slide_positions(&prefix_prev[0][0], sizeof prefix_prev / sizeof(ush));
    }
    /* Waiting positions lie near the end of the input read: none slides out. */
    for (unsigned i = 0; i < waiting_count; i++)
        waiting[(waiting_first + i) % PREFIX_WAIT] -= WSIZE;
    for (unsigned &top : last_run_top)
        top = top >= WSIZE ? top - WSIZE : 0;
    last_inserted = last_inserted >= WSIZE ? last_inserted - WSIZE : 0;
}

/*
 * Every position a search can still reach, back in order, and numbered
 * afresh along the 3-byte chains, which are kept while the prefix
 * chains are off: the numbers are not.
 */
static void prefix_rebuild()
{
    prefix_on = true;
    memset(prefix_head, 0, sizeof prefix_head);
    memset(last_run_top, 0, sizeof last_run_top);
    waiting_first = waiting_count = 0;
    const unsigned last = last_inserted;
    for (unsigned p = last >= WSIZE - 1 ? last - (WSIZE - 1) : 0; p <= last; p++) {
        position_number[p & WMASK] = (ush)(position_number[prev[p & WMASK] & WMASK] + 1);
        prefix_enqueue(p);
    }
}

/*
 * On input that hardly compresses (packed files), the chains are short
 * and the prefix chains cost more to keep than they save.  At the lazy
 * levels, where every position is inserted, they are therefore kept only
 * while matches cover at least a quarter of the last 32 KiB of input;
 * when they are taken up again, the last 32 KiB of positions go back in,
 * in order, which gives the very chains that keeping them would have
 * given for every position a search can reach.  Searches without them
 * walk the 3-byte chains.  Either way the matches are the same.
 */
void prefix_input_read(bool slid)
{
    /* Positions below final_below: from the input's end, or every position at its end. */
    const unsigned end = strstart + lookahead, longest = PREFIX_BYTES[PREFIX_LEVELS - 1];
    final_below = eofile ? ~0u : end >= longest ? end + 1 - longest : 0;

    if (!slid || !every_position_inserted)
        return;
    const bool want = matched_bytes >= WSIZE / 4;
    matched_bytes = 0;
    if (want && !prefix_on) {
        prefix_rebuild();
    } else if (!want && prefix_on) {
        prefix_on = false;
        waiting_first = waiting_count = 0;
    }
}
