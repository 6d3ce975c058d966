/*
 * inflate.cpp: the DEFLATE block decoder (RFC 1951).
 *
 * inflate() decodes one raw stream from inbuf (through next_input_byte)
 * into the first half of window, which is both the output buffer and the
 * 32 KiB history that distances reach into; flush_window writes it out,
 * with the CRC, each time it fills.  Each block checks its codes first,
 * builds its decoding tables when its first code is decoded here, and
 * frees them before its routine returns.
 *
 * The block routines work on local copies of the bit buffer (bb, bk) and
 * of the write position (outcnt) and store them back when a block ends.
 *
 * What is here is the plain decoder, which fetches input a byte at a
 * time as each step needs it.  The engine hands the codes to the fast
 * path of inflate_fast.cpp, which has tables of its own: its loop for
 * most of them, and near the end of each load of inbuf its steps that
 * fetch input exactly as this reader does, so that refills of inbuf and
 * the end of the input fall where this reader has them.
 */
#include "engine/inflate.h"

#include <cstring>

ulg bb = 0;
unsigned bk = 0;
int lbits = 9;
int dbits = 6;

/* A table build's failure is passed up as the block routine's result. */
static_assert(HUFT_OVERSUB == INFLATE_BAD_BLOCK && HUFT_NO_MEMORY == INFLATE_NO_MEMORY,
              "huft_build's failures are the decoder's results of the same meaning");

/*
 * Follows links from the entry t until a symbol entry, consuming the bits
 * of each link and fetching those of the next index as they are needed.
 * Returns INFLATE_BAD_DATA at an invalid bit pattern, else INFLATE_OK
 * with t on the symbol's entry.
 */
static inline int resolve(const huft *&t, uint64_t &b, unsigned &k)
{
    unsigned e;
    while ((e = t->op) > HUFT_LITERAL) {
        if (e == HUFT_INVALID)
            return INFLATE_BAD_DATA;
        DUMPBITS(t->bits);
        e -= HUFT_LINK_BASE;
        NEEDBITS(e);
        t = t->link + (b & mask_bits[e]);
    }
    return INFLATE_OK;
}

/*
 * A segment whose source lies wholly behind its destination, or ahead of
 * it, is moved as a block; otherwise the bytes are copied one by one so
 * that a short distance repeats what was just written.
 */
unsigned copy_match_segments(unsigned w, unsigned d, unsigned n)
{
    do {
        d &= WSIZE - 1;
        unsigned seg = WSIZE - (d > w ? d : w);
        if (seg > n)
            seg = n;
        n -= seg;
        if (w - d >= seg) {
            memmove(window + w, window + d, seg);
            w += seg;
            d += seg;
        } else {
            uch *to = window + w;
            const uch *from = window + d;
            w += seg;
            d += seg;
            do {
                *to++ = *from++;
            } while (--seg);
        }
        if (w == WSIZE) {
            outcnt = w;
            flush_window();
            w = 0;
        }
    } while (n);
    return w;
}

/*
 * One code of a compressed block: a literal, a match, or the end of the
 * block.  The bit buffer b holds k valid bits (bits above them are
 * either zero or the very bits that the following input bytes will put
 * there); each step fetches bytes one at a time as far as it needs them.
 * Returns NEXT_CODE, END_OF_BLOCK, or INFLATE_BAD_DATA.
 */
static int decode_code(uint64_t &b, unsigned &k, unsigned &w, const huft *tl, const huft *td,
                       unsigned ml, unsigned md, unsigned bl, unsigned bd)
{
    NEEDBITS(bl);
    const huft *t = tl + ((unsigned)b & ml);
    if (resolve(t, b, k) != INFLATE_OK)
        return INFLATE_BAD_DATA;
    unsigned e = t->op;
    DUMPBITS(t->bits);

    if (e == HUFT_LITERAL) {
        window[w++] = (uch)t->value;
        if (w == WSIZE) {
            outcnt = w;
            flush_window();
            w = 0;
        }
        return NEXT_CODE;
    }
    if (e == HUFT_END)
        return END_OF_BLOCK;

    /* A length, then its distance. */
    NEEDBITS(e);
    const unsigned n = t->value + ((unsigned)b & mask_bits[e]);
    DUMPBITS(e);

    /* A block whose distance code is empty may hold literals only. */
    if (td == nullptr)
        return INFLATE_BAD_DATA;
    NEEDBITS(bd);
    t = td + ((unsigned)b & md);
    if (resolve(t, b, k) != INFLATE_OK)
        return INFLATE_BAD_DATA;
    e = t->op;
    DUMPBITS(t->bits);
    NEEDBITS(e);
    const unsigned d = w - t->value - ((unsigned)b & mask_bits[e]);
    DUMPBITS(e);

    w = copy_match_segments(w, d, n);
    return NEXT_CODE;
}

/* Set while the fast path has tables for the block being decoded. */
static bool fast_tables_ready = false;

/*
 * Makes huft_build's tables of a block's codes.  The lengths have passed
 * huft_check, so that only a lack of memory could stop it, which the
 * builder's static slots rule out; nothing stays allocated then.
 */
static int build_block_tables(block_codes &codes)
{
    if (huft_build(codes.ll, codes.nl, LITERALS + 1, cplens, cplext, &codes.tl, &codes.bl) == HUFT_NO_MEMORY)
        return INFLATE_NO_MEMORY;
    if (huft_build(codes.dl, codes.nd, 0, cpdist, cpdext, &codes.td, &codes.bd) == HUFT_NO_MEMORY) {
        huft_free(codes.tl);
        return INFLATE_NO_MEMORY;
    }
    codes.built = true;
    return INFLATE_OK;
}

/*
 * Decodes the codes of one block.  While enough unread bytes remain in
 * inbuf's current load, the fast path decodes them, with bytes taken a
 * word at a time from that load alone; near the end of the load, a plain
 * step (the fast path's, or decode_code) fetches them one at a time,
 * only as it needs them.  So every
 * refill of inbuf, and the end of the input, fall on the same code as in
 * a byte-at-a-time reader.  The block hands back the bytes beyond 32
 * bits of look-ahead (bb's width) before it returns; inflate() gives back
 * the rest at the end of the stream, which leaves inptr on the byte after
 * it, as the plain reader does.
 */
int inflate_codes(block_codes &codes)
{
    uint64_t b = bb;
    unsigned k = bk;
    unsigned w = outcnt;

    int r;
    do {
        r = fast_tables_ready ? inflate_fast(b, k, w) : NEXT_CODE;
        if (r != NEXT_CODE)
            break;
        if (fast_tables_ready && (r = inflate_fast_step(b, k, w)) != NO_FAST_STEP)
            continue;
        if (!codes.built && (r = build_block_tables(codes)) != INFLATE_OK)
            return r;
        r = decode_code(b, k, w, codes.tl, codes.td, mask_bits[codes.bl], mask_bits[codes.bd],
                        (unsigned)codes.bl, (unsigned)codes.bd);
    } while (r == NEXT_CODE);
    if (codes.built) {
        huft_free(codes.tl);
        huft_free(codes.td);
    }
    if (r == INFLATE_BAD_DATA)
        return INFLATE_BAD_DATA;

    if (k > 32) {
        const unsigned back = (k - 32 + 7) >> 3;
        inptr -= back;
        k -= 8 * back;
    }
    outcnt = w;
    bb = (ulg)(b & ((1ull << k) - 1));
    bk = k;
    return INFLATE_OK;
}

int inflate_stored()
{
    ulg b = bb;
    unsigned k = bk;
    unsigned w = outcnt;

    /* Go to a byte boundary: the bits at hand come from whole bytes. */
    unsigned n = k & 7;
    DUMPBITS(n);

    NEEDBITS(16);
    n = (unsigned)b & 0xffff;
    DUMPBITS(16);
    NEEDBITS(16);
    if (n != ((~(unsigned)b) & 0xffff))
        return INFLATE_BAD_DATA;
    DUMPBITS(16);

    /*
     * The data: first the whole bytes still in the bit buffer, then
     * straight from inbuf in runs, refilling it when it runs out.
     */
    while (n) {
        unsigned run;
        if (k >= 8) {
            window[w] = (uch)b;
            DUMPBITS(8);
            run = 1;
        } else if (inptr < insize) {
            run = insize - inptr;
            if (run > n)
                run = n;
            if (run > WSIZE - w)
                run = WSIZE - w;
            memcpy(window + w, inbuf + inptr, run);
            inptr += run;
        } else {
            window[w] = (uch)fill_inbuf(0);
            run = 1;
        }
        w += run;
        n -= run;
        if (w == WSIZE) {
            outcnt = w;
            flush_window();
            w = 0;
        }
    }

    outcnt = w;
    bb = b;
    bk = k;
    return INFLATE_OK;
}

/*
 * Decodes a block's codes; the fast path gets tables of its own from the
 * same lengths.
 */
static int decode_block(block_codes &codes, bool fixed)
{
    fast_tables_ready = inflate_fast_prepare(codes, fixed);
    const int r = inflate_codes(codes);
    fast_tables_ready = false;
    return r;
}

/* The fixed distance code is incomplete (30 of 32 codes): that is expected. */
int inflate_fixed()
{
    block_codes codes = {fixed_lengths.litlen, FIXED_L_CODES, fixed_lengths.dist, D_CODES, 7, 5,
                         nullptr, nullptr, false};
    return decode_block(codes, true);
}

/*
 * The steps of a dynamic block.  Each takes the bit buffer as the block's
 * working copy (b, k), which inflate_dynamic stores back once the code
 * lengths are read.
 */

/*
 * Reads the nb lengths of the code-length code, in the order of border
 * (the others are 0), into ll and builds its table into *tl, *bl.  Only
 * a complete code, or one of a single 1-bit code, can read lengths.
 */
static int read_code_length_code(ulg &b, unsigned &k, unsigned nb, unsigned *ll, huft **tl, int *bl)
{
    unsigned j = 0;
    for (; j < nb; j++) {
        NEEDBITS(BL_LENGTH_BITS);
        ll[border[j]] = (unsigned)b & mask_bits[BL_LENGTH_BITS];
        DUMPBITS(BL_LENGTH_BITS);
    }
    for (; j < BL_CODES; j++)
        ll[border[j]] = 0;
    *bl = MAX_BL_BITS;
    const int r = huft_build(ll, BL_CODES, BL_CODES, nullptr, nullptr, tl, bl);
    if (r == HUFT_INCOMPLETE) {
        huft_free(*tl);
        return INFLATE_BAD_DATA;
    }
    if (r != HUFT_COMPLETE)
        return r;
    /* All 19 lengths zero: there is no code to read the lengths with. */
    if (*tl == nullptr)
        return INFLATE_BAD_DATA;
    return INFLATE_OK;
}

/*
 * Reads total code lengths into ll through the code-length table tl of
 * width bl: the literal/length and distance lengths as one sequence, so
 * that a repeat may run from the one into the other.  Leaves tl to the
 * caller.
 */
static int read_code_lengths(ulg &b, unsigned &k, const huft *tl, int bl, unsigned *ll, unsigned total)
{
    const unsigned m = mask_bits[bl];
    unsigned i = 0;
    unsigned last_len = 0;
    while (i < total) {
        NEEDBITS(bl);
        const huft *t = tl + (b & m);
        /* The unused pattern of a one-code code-length code is no symbol. */
        if (t->op == HUFT_INVALID)
            return INFLATE_BAD_DATA;
        DUMPBITS(t->bits);
        const unsigned sym = t->value;
        if (sym < REP_3_6) {
            ll[i++] = last_len = sym;
            continue;
        }
        unsigned count, len;
        if (sym == REP_3_6) {
            NEEDBITS(2);
            count = 3 + ((unsigned)b & 3);
            DUMPBITS(2);
            len = last_len;
        } else if (sym == REPZ_3_10) {
            NEEDBITS(3);
            count = 3 + ((unsigned)b & 7);
            DUMPBITS(3);
            len = last_len = 0;
        } else { /* REPZ_11_138 */
            NEEDBITS(7);
            count = 11 + ((unsigned)b & 0x7f);
            DUMPBITS(7);
            len = last_len = 0;
        }
        if (i + count > total)
            return INFLATE_BAD_DATA;
        while (count--)
            ll[i++] = len;
    }
    return INFLATE_OK;
}

/*
 * Checks the literal/length code (nl lengths) and the distance code (the
 * nd lengths after them) of a dynamic block.  An incomplete code is
 * refused, with a message, and so is a block without literal/length
 * codes (not even the end of the block).
 */
static int check_dynamic_codes(const unsigned *ll, unsigned nl, unsigned nd)
{
    bool empty;
    int r = huft_check(ll, nl, &empty);
    if (r == HUFT_INCOMPLETE) {
        fprintf(stderr, " incomplete literal tree\n");
        return INFLATE_BAD_DATA;
    }
    if (r != HUFT_COMPLETE)
        return r;
    if (empty)
        return INFLATE_BAD_DATA;

    r = huft_check(ll + nl, nd, &empty);
    if (r == HUFT_INCOMPLETE) {
        fprintf(stderr, " incomplete distance tree\n");
        return INFLATE_BAD_DATA;
    }
    return r;
}

int inflate_dynamic()
{
    unsigned ll[L_CODES + D_CODES]; /* literal/length and distance code lengths */
    ulg b = bb;
    unsigned k = bk;

    /* How many lengths of each code follow. */
    NEEDBITS(HLIT_BITS);
    const unsigned nl = HLIT_BASE + ((unsigned)b & mask_bits[HLIT_BITS]);
    DUMPBITS(HLIT_BITS);
    NEEDBITS(HDIST_BITS);
    const unsigned nd = HDIST_BASE + ((unsigned)b & mask_bits[HDIST_BITS]);
    DUMPBITS(HDIST_BITS);
    NEEDBITS(HCLEN_BITS);
    const unsigned nb = HCLEN_BASE + ((unsigned)b & mask_bits[HCLEN_BITS]);
    DUMPBITS(HCLEN_BITS);
    if (nl > L_CODES || nd > D_CODES)
        return INFLATE_BAD_DATA;

    huft *tl;
    int bl;
    int r = read_code_length_code(b, k, nb, ll, &tl, &bl);
    if (r != INFLATE_OK)
        return r;
    r = read_code_lengths(b, k, tl, bl, ll, nl + nd);
    huft_free(tl);
    if (r != INFLATE_OK)
        return r;
    bb = b;
    bk = k;

    r = check_dynamic_codes(ll, nl, nd);
    if (r != INFLATE_OK)
        return r;
    block_codes codes = {ll, nl, ll + nl, nd, lbits, dbits, nullptr, nullptr, false};
    return decode_block(codes, false);
}

int inflate_block(int *last)
{
    ulg b = bb;
    unsigned k = bk;

    NEEDBITS(1);
    *last = (int)(b & 1);
    DUMPBITS(1);
    NEEDBITS(2);
    const unsigned type = (unsigned)b & 3;
    DUMPBITS(2);
    bb = b;
    bk = k;

    switch (type) {
    case STORED_BLOCK:
        return inflate_stored();
    case FIXED_BLOCK:
        return inflate_fixed();
    case DYNAMIC_BLOCK:
        return inflate_dynamic();
    default:
        return INFLATE_BAD_BLOCK;
    }
}

int inflate()
{
    outcnt = 0;
    bk = 0;
    bb = 0;

    int last;
    do {
        int r = inflate_block(&last);
        if (r != INFLATE_OK)
            return r;
    } while (!last);

    /*
     * Give back the whole bytes of look-ahead.  At most 15 bits remain, so
     * at most the byte just taken goes back, and it is always inbuf[inptr-1].
     */
    while (bk >= 8) {
        bk -= 8;
        inptr--;
    }
    flush_window();
    return INFLATE_OK;
}
