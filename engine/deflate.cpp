/*
 * deflate.cpp: the match finder and the lazy (levels 4-9) and greedy
 * (levels 1-3) parsing loops.  Input is read into a sliding window of two
 * 32 KiB halves; repeated strings are found through hash chains kept in
 * prev, and every literal and match goes to ct_tally.
 */
#include "engine/deflate.h"

#include "engine/container_format.h"

#include <cstring>

constexpr unsigned MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1; /* 262 */
constexpr unsigned MAX_DIST = WSIZE - MIN_LOOKAHEAD;          /* 32506 */
constexpr unsigned WMASK = WSIZE - 1;
constexpr unsigned HASH_MASK = HASH_SIZE - 1;
constexpr unsigned H_SHIFT = 5;
constexpr unsigned TOO_FAR = 4096;
static_assert(1u << (MIN_MATCH * H_SHIFT) == HASH_SIZE, "a hash code is made of its string's 3 bytes alone");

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

static int compr_level;
static unsigned good_match;
static unsigned max_lazy_match;
static int nice_match;
static unsigned max_chain_length;
static int settle_runs; /* see settle_run */

static ush *const head = prev + WSIZE; /* hash head table */

static inline void update_hash(unsigned c)
{
    ins_h = ((ins_h << H_SHIFT) ^ c) & HASH_MASK;
}

static inline uint64_t load64(const uch *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

static inline uint32_t load32(const uch *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static inline uint16_t load16(const uch *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

#ifndef KOVRA_PLAIN_MATCH
/*
 * Prefix chains.  Most entries of a long hash chain cannot beat the best
 * match found so far: a candidate can only be longer than best if its
 * first best + 1 bytes equal those of the current string.  So beside the
 * 3-byte chains, every position is also linked into a chain of the
 * positions whose first 4 bytes hash alike, and into ones for 6, 8 and
 * 16 bytes.  Once the best match has 3 bytes (5, 7, 15 bytes), the
 * search walks the 4-byte (6-, 8-, 16-byte) chain of the current string
 * instead: in the same order, it holds every entry of the 3-byte chain
 * that can still win, besides entries of other prefixes with the same
 * hash, which are passed over.  The 6-byte chains are there for binary
 * code, whose searches mostly stop at 5 or 6 bytes: in the 4-byte chain
 * nearly every entry met there fails to reach them.
 *
 * The 3-byte chain's limits still apply without walking it: each
 * position is numbered within its 3-byte bucket as it is inserted, so an
 * entry's place in the 3-byte walk is the head's number minus its own.
 * The first entry whose place reaches the chain limit ends the search,
 * as it would end the 3-byte walk; MAX_DIST is a position, checked as
 * before.  The matches, and so the output, are those of the plain walk.
 */
constexpr unsigned PREFIX_LEVELS = 4;
constexpr unsigned PREFIX_BYTES[PREFIX_LEVELS] = {4, 6, 8, 16};
constexpr unsigned PREFIX_HASH_BITS = 15;

static ush bucket_count[HASH_SIZE];   /* positions inserted into each 3-byte bucket */
static ush position_number[WSIZE];    /* that count, for each position as it went in */
static ush prefix_head[PREFIX_LEVELS][1u << PREFIX_HASH_BITS];
static ush prefix_prev[PREFIX_LEVELS][WSIZE];

/* The first n (1 to 8) bytes at p as a number; the other bytes of the word are 0. */
static inline uint64_t first_bytes(const uch *p, unsigned n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return load64(p) >> (64 - 8 * n);
#else
    return load64(p) << (64 - 8 * n);
#endif
}

/* A multiplicative hash of the prefix of the given level at p. */
template <unsigned level> static inline unsigned prefix_hash(const uch *p)
{
    constexpr unsigned n = PREFIX_BYTES[level];
    uint64_t a = first_bytes(p, n < 8 ? n : 8) * 0x9E3779B97F4A7C15ull;
    if (n > 8)
        a ^= first_bytes(p + 8, n - 8) * 0xC2B2AE3D27D4EB4Full;
    return (unsigned)(a >> (64 - PREFIX_HASH_BITS));
}

template <unsigned n> static inline bool same_first_bytes(const uch *a, const uch *b)
{
    uint64_t x = first_bytes(a, n < 8 ? n : 8) ^ first_bytes(b, n < 8 ? n : 8);
    if (n > 8)
        x |= first_bytes(a + 8, n - 8) ^ first_bytes(b + 8, n - 8);
    return x == 0;
}

static inline bool same_prefix(unsigned level, const uch *a, const uch *b)
{
    static_assert(PREFIX_LEVELS == 4, "a case for each level");
    switch (level) {
    case 0:
        return same_first_bytes<PREFIX_BYTES[0]>(a, b);
    case 1:
        return same_first_bytes<PREFIX_BYTES[1]>(a, b);
    case 2:
        return same_first_bytes<PREFIX_BYTES[2]>(a, b);
    default:
        return same_first_bytes<PREFIX_BYTES[3]>(a, b);
    }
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
static unsigned waiting_first, waiting_count;
static unsigned final_below;          /* positions below this have final prefixes */

/* After each read: final_below from the input's end, or every position at its end. */
static inline void set_final_below()
{
    const unsigned end = strstart + lookahead, longest = PREFIX_BYTES[PREFIX_LEVELS - 1];
    final_below = eofile ? ~0u : end >= longest ? end + 1 - longest : 0;
}

static inline bool prefix_final(unsigned s)
{
    return s < final_below;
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
static bool prefix_on;          /* the prefix chains are up to date */
static unsigned last_inserted;  /* the position inserted last */
static unsigned matched_bytes;  /* input covered by matches since the last slide */

template <unsigned level> static inline void prefix_link(unsigned s)
{
    const unsigned h = prefix_hash<level>(window + s);
    prefix_prev[level][s & WMASK] = prefix_head[level][h];
    prefix_head[level][h] = (ush)s;
}

static inline void prefix_insert(unsigned s)
{
    static_assert(PREFIX_LEVELS == 4, "an insertion for each level");
    prefix_link<0>(s);
    prefix_link<1>(s);
    prefix_link<2>(s);
    prefix_link<3>(s);
}

static void prefix_let_in()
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
#endif

#ifndef KOVRA_PLAIN_MATCH
/*
 * Numbers s in its 3-byte bucket and puts it in the prefix chains.  Kept
 * out of line, so that insert_string stays small enough to be inlined in
 * the loops, where it runs at every position of the input.
 */
[[gnu::noinline]] static void prefix_note(unsigned s)
{
    position_number[s & WMASK] = ++bucket_count[ins_h];
    prefix_enqueue(s);
}
#endif

/* Inserts position s into its hash chain; returns the previous head. */
static inline unsigned insert_string(unsigned s)
{
    update_hash(window[s + MIN_MATCH - 1]);
    unsigned match_head = head[ins_h];
    prev[s & WMASK] = (ush)match_head;
    head[ins_h] = (ush)s;
#ifndef KOVRA_PLAIN_MATCH
    /*
     * The head of the position two on is a cache miss more often than not
     * on input with few matches; its bytes are at hand, so ask for it now.
     */
    __builtin_prefetch(&head[((ins_h << (2 * H_SHIFT)) ^ ((unsigned)window[s + 3] << H_SHIFT) ^ window[s + 4]) &
                             HASH_MASK]);
    last_inserted = s;
    if (prefix_on)
        prefix_note(s);
#endif
    return match_head;
}

void lm_init(int pack_level, ush *flags)
{
    if (pack_level < 1 || pack_level > 9)
        error("bad pack level");
    compr_level = pack_level;
#ifdef KOVRA_PLAIN_MATCH
    settle_runs = 0; /* the tests' reference build walks every entry */
#else
    settle_runs = pack_level >= 4;
#endif
    memset(head, 0, HASH_SIZE * sizeof(*head));
#ifndef KOVRA_PLAIN_MATCH
    memset(prefix_head, 0, sizeof prefix_head);
    waiting_first = waiting_count = 0;
    prefix_on = true;
    last_inserted = 0;
    matched_bytes = 0;
#endif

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
#ifndef KOVRA_PLAIN_MATCH
    set_final_below();
#endif
    while (lookahead < MIN_LOOKAHEAD && !eofile)
        fill_window();
    ins_h = ((unsigned)window[0] << H_SHIFT) ^ window[1];
}

/*
 * Number of equal bytes at the start of the word x ^ y, where both words
 * were loaded from memory in address order.
 */
static inline unsigned equal_low_bytes(uint64_t x)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (unsigned)__builtin_clzll(x) >> 3;
#else
    return (unsigned)__builtin_ctzll(x) >> 3;
#endif
}

/* The same, counted from the word's last byte in memory down. */
static inline unsigned equal_high_bytes(uint64_t x)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (unsigned)__builtin_ctzll(x) >> 3;
#else
    return (unsigned)__builtin_clzll(x) >> 3;
#endif
}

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

/* What longest_match keeps while it walks a chain. */
struct match_state {
    const uch *scan;
    unsigned best_len;
    unsigned tail;     /* offset of the bytes that end the best match */
    uint32_t scan_end; /* the current string's bytes at tail */
};

/* Makes len the length to beat, with the bytes that end it. */
static inline void set_length(match_state &m, unsigned len)
{
    m.best_len = len;
    m.tail = len >= 6 ? len - 3 : len - 1;
    m.scan_end = len >= 6 ? load32(m.scan + m.tail) : load16(m.scan + m.tail);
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
static inline bool may_beat(const match_state &m, unsigned pos)
{
    const uch *match = window + pos;
    uint32_t match_end = m.best_len >= 6 ? load32(match + m.tail) : load16(match + m.tail);
    return match_end == m.scan_end && load16(match) == load16(m.scan);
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

#ifndef KOVRA_PLAIN_MATCH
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
 * the given level (see "Prefix chains").  head_number is the number of
 * the 3-byte chain's head cur_match, places the most entries the walk
 * may take; entries at or above visited were seen in the 3-byte chain
 * already and are passed over.
 */
static void prefix_walk(match_state &m, int level, unsigned cur_match, unsigned head_number,
                        unsigned places, unsigned limit, unsigned visited, unsigned scan_run)
{
    unsigned c = strstart;
    for (;;) {
        c = prefix_prev[level][c & WMASK];
        if (c <= limit && c != cur_match)
            return;
        /*
         * Entries that cannot win are passed over before their place is
         * looked up: the places rise along the chain, so the first
         * candidate past the limit still ends the walk where the 3-byte
         * walk would have ended it.
         */
        if (c >= visited || !may_beat(m, c) || !same_prefix((unsigned)level, window + c, m.scan))
            continue;
        if ((ush)(head_number - position_number[c & WMASK]) >= places)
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
        c = prefix_prev[0][c & WMASK];
        if (c <= limit && c != cur_match)
            return;
        if (c >= visited || !same_prefix(0, window + c, m.scan))
            continue;
        const unsigned place = (ush)(head_number - position_number[c & WMASK]);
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
#endif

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
    match_state m;
    m.scan = window + strstart;
    set_length(m, prev_length);

    if (prev_length >= good_match)
        chain_length >>= 2;

    const uch *scan = m.scan;
    const uint16_t scan_start = load16(scan);
    unsigned scan_run = 0;
    uint64_t pat = 0;
    if (settle_runs && scan[0] == scan[1] && scan[1] == scan[2]) {
        pat = repeat_byte(scan[0]);
        scan_run = run_length_from3(scan, pat, MAX_MATCH);
    }

#ifndef KOVRA_PLAIN_MATCH
    if (waiting_count != 0)
        prefix_let_in(); /* every position up to strstart is final by now */
    /* Looked up only with the prefix chains on: on packed input it is a cache miss per search. */
    const unsigned head_number = prefix_on ? position_number[cur_match & WMASK] : 0;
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
#endif
    for (;;) {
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
#ifndef KOVRA_PLAIN_MATCH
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
#endif
        cur_match = prev[cur_match & WMASK];
        if (cur_match <= limit || --chain_length == 0)
            break;
    }
    return (int)m.best_len;
}

void fill_window()
{
    unsigned more = window_size - lookahead - strstart;
#ifndef KOVRA_PLAIN_MATCH
    bool slid = false;
#endif

    if (strstart >= WSIZE + MAX_DIST) {
        memcpy(window, window + WSIZE, WSIZE);
        match_start -= WSIZE;
        strstart -= WSIZE;
        block_start -= (long)WSIZE;
        for (unsigned n = 0; n < HASH_SIZE; n++) {
            unsigned m = head[n];
            head[n] = (ush)(m >= WSIZE ? m - WSIZE : 0);
        }
        for (unsigned n = 0; n < WSIZE; n++) {
            unsigned m = prev[n];
            prev[n] = (ush)(m >= WSIZE ? m - WSIZE : 0);
        }
#ifndef KOVRA_PLAIN_MATCH
        /* Chains that are off are rebuilt before use: nothing to slide. */
        for (unsigned level = 0; prefix_on && level < PREFIX_LEVELS; level++) {
            for (ush &m : prefix_head[level])
                m = (ush)(m >= WSIZE ? m - WSIZE : 0);
            for (ush &m : prefix_prev[level])
                m = (ush)(m >= WSIZE ? m - WSIZE : 0);
        }
        /* Waiting positions lie near the end of the input read: none slides out. */
        for (unsigned i = 0; i < waiting_count; i++)
            waiting[(waiting_first + i) % PREFIX_WAIT] -= WSIZE;
        last_inserted = last_inserted >= WSIZE ? last_inserted - WSIZE : 0;
        slid = true;
#endif
        more += WSIZE;
    }
    if (!eofile) {
        int n = read_buf((char *)window + strstart + lookahead, more);
        if (n == 0 || n == -1)
            eofile = 1;
        else
            lookahead += (unsigned)n;
    }
#ifndef KOVRA_PLAIN_MATCH
    set_final_below();
    if (slid && settle_runs) {
        const bool want = matched_bytes >= WSIZE / 4;
        matched_bytes = 0;
        if (want && !prefix_on) {
            /*
             * Every position a search can still reach, back in order, and
             * numbered afresh: the numbers are not kept while the chains
             * are off, and only their differences within a bucket count.
             * A position's bucket is the hash of its three bytes, which
             * have not changed since it went in (no input ends while the
             * window is still read).
             */
            prefix_on = true;
            memset(prefix_head, 0, sizeof prefix_head);
            memset(bucket_count, 0, sizeof bucket_count);
            waiting_first = waiting_count = 0;
            const unsigned last = last_inserted;
            for (unsigned p = last >= WSIZE - 1 ? last - (WSIZE - 1) : 0; p <= last; p++) {
                const unsigned h = (((unsigned)window[p] << (2 * H_SHIFT)) ^
                                    ((unsigned)window[p + 1] << H_SHIFT) ^ window[p + 2]) & HASH_MASK;
                position_number[p & WMASK] = ++bucket_count[h];
                prefix_enqueue(p);
            }
        } else if (!want && prefix_on) {
            prefix_on = false;
            waiting_first = waiting_count = 0;
        }
    }
#endif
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
            flush = ct_tally(0, window[strstart]);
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
 * Levels 4 to 9: hold each match back one position and take it only if
 * the next position does not find a longer one.
 */
static void deflate_lazy()
{
    unsigned match_length = MIN_MATCH - 1;
    int match_available = 0;
    while (lookahead != 0) {
        unsigned hash_head = insert_string(strstart);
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
#ifndef KOVRA_PLAIN_MATCH
            matched_bytes += prev_length;
#endif
            prev_length -= 2;
            do {
                strstart++;
                insert_string(strstart);
            } while (--prev_length != 0);
            match_available = 0;
            match_length = MIN_MATCH - 1;
            strstart++;
            if (flush) {
                flush_current_block(0);
                block_start = (long)strstart;
            }
        } else if (match_available) {
            if (ct_tally(0, window[strstart - 1])) {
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
        ct_tally(0, window[strstart - 1]);
    flush_current_block(1);
}

void deflate()
{
    if (compr_level <= 3)
        deflate_fast();
    else
        deflate_lazy();
}
