/*
 * inflate.h: the DEFLATE decoder's internal interface: table entries, the
 * table builder, its mask table, the bit buffer and the block routines.
 *
 * Only the units of the decoder (inflate_tables.cpp, inflate.cpp,
 * inflate_fast.cpp) and their tests include this; the rest of the engine calls inflate() from
 * engine.h.
 */
#ifndef KOVRA_ENGINE_INFLATE_H
#define KOVRA_ENGINE_INFLATE_H

#include "engine/deflate_format.h"
#include "engine/engine.h"

/*
 * One entry of a decoding table.  op says what the entry is:
 *   0..13   a length or distance base in value, op extra bits follow
 *   15      end of block (value 256)
 *   16      a plain symbol in value (literal byte or code-length symbol)
 *   17..32  a link: the code goes on in the sub-table link, op - 16 bits wide
 *   99      an invalid bit pattern; value and link mean nothing
 * bits is the number of input bits that the entry accounts for at its level.
 */
struct huft {
    uch op;
    uch bits;
    union {
        ush value;
        struct huft *link;
    };
};

constexpr uch HUFT_LITERAL = 16;
constexpr uch HUFT_END = 15;
constexpr uch HUFT_LINK_BASE = 16; /* a link's op less its sub-table's index bits */
constexpr uch HUFT_INVALID = 99;
static_assert(NO_LENGTH_EXTRA == HUFT_INVALID,
              "the fixed code's symbols 286 and 287 come out of huft_build as invalid entries");

/*
 * Results of huft_build.  The block routines pass the two failures up as
 * their own results of the same meaning (see the static_assert in
 * inflate.cpp).
 */
constexpr int HUFT_COMPLETE = 0;   /* complete, empty, or a single 1-bit code */
constexpr int HUFT_INCOMPLETE = 1; /* built, with invalid entries for missing codes */
constexpr int HUFT_OVERSUB = 2;    /* more codes than bit patterns: nothing built */
constexpr int HUFT_NO_MEMORY = 3;  /* out of memory: nothing left allocated */

/* Largest number of symbols of one code (the fixed literal/length code). */
constexpr unsigned HUFT_MAX_SYMBOLS = FIXED_L_CODES;

/*
 * The canonical code after the code of len bits, both bit-reversed (the
 * first bit in bit 0): the highest bit that is not set gets set, and the
 * bits above it cleared.  After the last code (all bits set), 0.
 */
static inline unsigned next_reversed_code(unsigned code, unsigned len)
{
    const unsigned unset = ~code & ((1u << len) - 1);
    if (unset == 0)
        return 0;
    const unsigned top = 1u << (31 - __builtin_clz(unset));
    return (code & (top - 1)) | top;
}

int huft_build(const unsigned *b, unsigned n, unsigned s, const ush *d, const ush *e,
               huft **t, int *m);
int huft_free(huft *t);

/*
 * What huft_build returns for the n code lengths b, found without
 * building anything: HUFT_COMPLETE (with *empty set when no symbol has a
 * code), HUFT_INCOMPLETE or HUFT_OVERSUB.  A code it passes always
 * builds, from the static slots: never HUFT_NO_MEMORY for the decoder's
 * widths.
 */
int huft_check(const unsigned *b, unsigned n, bool *empty);

/*
 * The tables of the DEFLATE alphabets (cplens, cplext, cpdist, cpdext,
 * border) are the format's, in deflate_format.h.
 */
extern const ush mask_bits[17]; /* mask_bits[n] = 2^n - 1 */

/* The bit buffer: bits not used yet, the next one in bit 0, and their count. */
extern ulg bb;
extern unsigned bk;

/*
 * The plain reader's steps on a routine's local copies of the bit buffer,
 * b and k: fetch input a byte at a time until k bits reach n, and drop
 * n bits.
 */
#define NEEDBITS(n)                                     \
    do {                                                \
        while (k < (unsigned)(n)) {                     \
            b |= (ulg)next_input_byte() << k;           \
            k += 8;                                     \
        }                                               \
    } while (0)
#define DUMPBITS(n)        \
    do {                   \
        b >>= (n);         \
        k -= (n);          \
    } while (0)

/* Requested first-level widths of a dynamic block's tables. */
extern int lbits;
extern int dbits;

/*
 * The codes of a block: their lengths (ll: nl literal/length lengths,
 * dl: nd distance lengths), which have passed huft_check, and
 * huft_build's tables of them, made (from the requested widths bl, bd)
 * when decode_code (inflate.cpp) first needs them.  Builds with the fast
 * path never need them for a block that passed huft_check: its loop, and
 * its byte-at-a-time steps near the ends of the loads, decode every code
 * through tables of its own.
 */
struct block_codes {
    const unsigned *ll;
    unsigned nl;
    const unsigned *dl;
    unsigned nd;
    int bl, bd;
    huft *tl, *td;
    bool built;
};

/* Decodes the codes of a block, and frees the tables that it made. */
int inflate_codes(block_codes &codes);

/*
 * What a step of inflate_codes' loop ends on, beside INFLATE_BAD_DATA:
 * the step is done and more codes follow, or the end-of-block code.
 */
constexpr int NEXT_CODE = 0;
constexpr int END_OF_BLOCK = -1;

/*
 * Copies a match of n bytes from distance w - d (modulo 2^32) back to the
 * write position w, in segments that stop at the end of the window, with
 * a flush each time the window fills; returns the new write position.
 */
unsigned copy_match_segments(unsigned w, unsigned d, unsigned n);

/*
 * The fast path (inflate_fast.cpp), which the reference build lacks.
 * inflate_fast_prepare builds its tables for the block about to be
 * decoded, from the code lengths that huft_build has accepted (ll: nl
 * literal/length lengths, dl: nd distance lengths; fixed: the fixed
 * code's, whose tables are kept); false when the block's codes must all
 * go the plain way.  inflate_fast then decodes the block's codes from the
 * bit buffer b of k bits and the write position w (which it updates)
 * while at least FAST_INPUT_MARGIN unread bytes of inbuf's current load
 * remain, reading no byte beyond them: it returns END_OF_BLOCK,
 * INFLATE_BAD_DATA at an invalid code, with w where the plain reader has
 * it then, or NEXT_CODE when the load runs low (or k is too large to
 * start), and the caller decodes the next code the plain way.
 */
constexpr unsigned FAST_INPUT_MARGIN = 16;
bool inflate_fast_prepare(const block_codes &codes, bool fixed);
int inflate_fast(uint64_t &b, unsigned &k, unsigned &w);

/*
 * The plain reader's step, one code fetched a byte at a time exactly as
 * huft_build's tables would have it fetched, decoded through the fast
 * tables, so that the codes near the end of each load need no tables of
 * huft_build's: the same results as decode_code in inflate.cpp, or
 * NO_FAST_STEP when the block's codes are not of a shape it follows
 * (never for a block that passed huft_check).
 */
constexpr int NO_FAST_STEP = -2;
int inflate_fast_step(uint64_t &b, unsigned &k, unsigned &w);
int inflate_stored();
int inflate_fixed();
int inflate_dynamic();
int inflate_block(int *last);

#endif
