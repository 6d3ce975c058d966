/*
 * deflate_format.h: the facts of the DEFLATE format (RFC 1951) that the
 * decoder (inflate*.cpp) and the encoder (deflate.cpp, trees.cpp) share:
 * block types, match limits, the alphabets and their sizes, the dynamic
 * block's header fields, the code-length code, the base values and extra
 * bits of the length and distance symbols, and the fixed code.
 *
 * Constants only, all fixed at compile time.  The tables keep the names
 * under which the decoder has always known them (cplens, cplext, cpdist,
 * cpdext, border); the encoder refers to them by its own names.
 */
#ifndef KOVRA_ENGINE_DEFLATE_FORMAT_H
#define KOVRA_ENGINE_DEFLATE_FORMAT_H

#include <cstdint>

/* ---- Blocks ------------------------------------------------------------- */

/* A block begins with its last-block bit, then its type in 2 bits. */
constexpr unsigned BLOCK_HEADER_BITS = 3;
constexpr unsigned STORED_BLOCK = 0;  /* LEN, NLEN, then the bytes as they are */
constexpr unsigned FIXED_BLOCK = 1;   /* the fixed code below */
constexpr unsigned DYNAMIC_BLOCK = 2; /* codes sent in the block's header */
/* Type 3 is reserved: a block of that type is an error. */

/* ---- Matches ------------------------------------------------------------ */

constexpr unsigned MIN_MATCH = 3;   /* shortest match a length symbol can stand for */
constexpr unsigned MAX_MATCH = 258; /* longest match */

/* ---- Alphabets ---------------------------------------------------------- */

/*
 * The literal/length alphabet: literal bytes 0..255, the end of the
 * block, and the length symbols 257..285.  The fixed code also gives
 * codes to 286 and 287, which stand for nothing.
 */
constexpr int LITERALS = 256;
constexpr int END_BLOCK = 256;
constexpr int LENGTH_CODES = 29;
constexpr int L_CODES = LITERALS + 1 + LENGTH_CODES; /* 286 */
constexpr int FIXED_L_CODES = L_CODES + 2;           /* 288 */

constexpr int D_CODES = 30;  /* distance symbols 0..29 */
constexpr int BL_CODES = 19; /* code-length symbols 0..18 */

constexpr int MAX_BITS = 15;   /* longest literal/length or distance code */
constexpr int MAX_BL_BITS = 7; /* longest code of the code-length code */

/* ---- The header of a dynamic block -------------------------------------- */

/*
 * The numbers of literal/length, distance and code-length code lengths
 * that follow, each sent less its least value: HLIT in 5 bits (257 to
 * 288), HDIST in 5 (1 to 32) and HCLEN in 4 (4 to 19).  Counts above
 * L_CODES and D_CODES fit the fields but are errors.
 */
constexpr unsigned HLIT_BITS = 5, HLIT_BASE = 257;
constexpr unsigned HDIST_BITS = 5, HDIST_BASE = 1;
constexpr unsigned HCLEN_BITS = 4, HCLEN_BASE = 4;

/* Each length of the code-length code takes 3 bits, in the order of border. */
constexpr unsigned BL_LENGTH_BITS = 3;

/*
 * The code-length symbols above 15, which repeat: the previous length 3
 * to 6 times (2 extra bits), a zero length 3 to 10 times (3 extra bits),
 * a zero length 11 to 138 times (7 extra bits).
 */
constexpr int REP_3_6 = 16;
constexpr int REPZ_3_10 = 17;
constexpr int REPZ_11_138 = 18;

/* The order in which a dynamic block sends the code-length code's lengths. */
inline constexpr uint8_t border[BL_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/* ---- Length and distance symbols ---------------------------------------- */

/*
 * Length symbols 257..287: the shortest match that each stands for, and
 * the extra bits that follow its code.  Symbols 286 and 287 stand for no
 * length: base 0 and the extra-bit count NO_LENGTH_EXTRA, which no
 * length symbol has, so that the decoder's tables make their codes
 * invalid.
 */
constexpr uint16_t NO_LENGTH_EXTRA = 99;
inline constexpr uint16_t cplens[FIXED_L_CODES - LITERALS - 1] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr uint16_t cplext[FIXED_L_CODES - LITERALS - 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, NO_LENGTH_EXTRA, NO_LENGTH_EXTRA};

/* Distance symbols 0..29: the shortest distance of each, and its extra bits. */
inline constexpr uint16_t cpdist[D_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint16_t cpdext[D_CODES] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static_assert(cplens[LENGTH_CODES - 1] == MAX_MATCH && cplens[0] == MIN_MATCH,
              "the length symbols span the matches");

/* ---- The fixed code ------------------------------------------------------ */

/*
 * The code lengths of the fixed code, by symbol: literal/length symbols
 * 0..143 take 8 bits, 144..255 take 9, 256..279 take 7, 280..287 take 8;
 * every distance symbol takes 5.  Built here once, at compile time, for
 * the decoder's tables and the encoder's static trees alike.
 */
struct fixed_code_lengths {
    unsigned litlen[FIXED_L_CODES];
    unsigned dist[D_CODES];
};

constexpr fixed_code_lengths make_fixed_code_lengths()
{
    fixed_code_lengths f{};
    for (int sym = 0; sym < FIXED_L_CODES; sym++)
        f.litlen[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
    for (int sym = 0; sym < D_CODES; sym++)
        f.dist[sym] = 5;
    return f;
}

inline constexpr fixed_code_lengths fixed_lengths = make_fixed_code_lengths();

#endif
