/*
 * trees.h: internal interfaces of the compressor's back end, shared by
 * bits.cpp, trees.cpp and the engine's own tests.
 */
#ifndef KOVRA_ENGINE_TREES_H
#define KOVRA_ENGINE_TREES_H

#include "engine/deflate_format.h"
#include "engine/engine.h"

/* Bit writer state (bits.cpp). */
extern ush bi_buf;   /* accumulator, oldest bit in bit 0 */
extern int bi_valid; /* valid bits in bi_buf, 0 to 16 */

/*
 * One tree element: fc is the frequency while counting, the bit-reversed
 * code after build_tree; dl is the parent while building, the code length
 * afterwards.
 */
struct ct_data {
    ush fc;
    ush dl;
};

constexpr int HEAP_SIZE = 2 * L_CODES + 1;
constexpr unsigned LIT_BUFSIZE = 0x8000;

extern ct_data dyn_ltree[HEAP_SIZE];
extern ct_data dyn_dtree[2 * D_CODES + 1];
extern ct_data bl_tree[2 * BL_CODES + 1];
extern ct_data static_ltree[FIXED_L_CODES];
extern ct_data static_dtree[D_CODES];
extern unsigned last_lit, last_dist;

/* The literal buffer is the start of inbuf, free while compressing. */
static uch *const l_buf = inbuf;
static_assert(LIT_BUFSIZE - 1 <= INBUFSIZ, "literal buffer fits in inbuf");

/* ct_tally's checks after a tally: whether the block should end here. */
int tally_check();

/*
 * ct_tally(0, c), a literal, with its common case inline: the parsing
 * loops tally one at nearly every position of input that hardly
 * compresses.  tally_check can say yes only when last_lit reaches a
 * multiple of 4096 or LIT_BUFSIZE - 1 (a literal leaves last_dist
 * alone); at last_lit + 1 = 4096 k it is also asked, and says no.
 */
static inline int ct_tally_literal(unsigned c)
{
    l_buf[last_lit] = (uch)c;
    dyn_ltree[c].fc++;
    last_lit++;
    static_assert(LIT_BUFSIZE % 0x1000 == 0, "LIT_BUFSIZE - 1 is one short of a multiple of 4096");
    if (((last_lit + 1) & 0xfff) > 1)
        return 0;
    return tally_check();
}

void scan_tree(ct_data *tree, int max_code);
void send_tree(ct_data *tree, int max_code);

#endif
