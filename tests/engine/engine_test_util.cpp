/* engine_test_util.cpp: the helpers of engine_test_util.h. */
#include "engine_test_util.h"

#include "engine/deflate_format.h"

#include <algorithm>

// Puts count bits of value into acc from bit position n, lowest bit first, and moves each byte to
// out once its 8 bits are filled; a partial byte waits in acc until align or finish.
void BitWriter::bits(uint32_t value, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        acc |= ((value >> i) & 1u) << n;
        if (++n == 8) {
            out.push_back((uint8_t)acc);
            acc = 0;
            n = 0;
        }
    }
}

// Sends the code's highest bit first, which is how DEFLATE stores Huffman codes; for example, code
// 0b110 of length 3 goes out as the bits 1, 1, 0.
void BitWriter::code(uint32_t c, unsigned len)
{
    for (unsigned i = len; i-- > 0;)
        bits((c >> i) & 1u, 1);
}

// Pads with zero bits up to the next byte boundary; it does nothing when n is 0.
void BitWriter::align()
{
    if (n)
        bits(0, 8 - n);
}

Bytes BitWriter::finish()
{
    align();
    return out;
}

// Assigns each length the first free code of that length, in symbol order; lengths must not exceed
// 16, the last index of count. For example, lengths {2,1,3,3} give next[1]=0, next[2]=2 and
// next[3]=6, so the codes are 2, 0, 6 and 7.
std::vector<unsigned> canonical(const std::vector<unsigned> &len)
{
    unsigned count[17] = {0}, next[17] = {0}, code = 0;
    for (unsigned l : len)
        count[l]++;
    // Unused symbols, of length 0, must take no code space, or every code after them would shift.
    count[0] = 0;
    for (unsigned b = 1; b <= 16; b++)
        next[b] = code = (code + count[b - 1]) << 1;
    std::vector<unsigned> codes(len.size());
    for (size_t i = 0; i < len.size(); i++)
        if (len[i])
            codes[i] = next[len[i]]++;
    return codes;
}

// Uses the four fixed ranges: 0..143 take 8 bits from 0x30, 144..255 take 9 bits from 0x190,
// 256..279 take 7 bits from 0, and 280..287 take 8 bits from 0xc0. For example, 'a' (0x61) becomes
// 0x91.
void fixed_literal(BitWriter &w, unsigned sym)
{
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xc0 + sym - 280, 8);
}

void fixed_distance(BitWriter &w, unsigned sym)
{
    w.code(sym, 5);
}

static const unsigned LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const unsigned LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const unsigned DIST_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const unsigned DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void fixed_match(BitWriter &w, unsigned length, unsigned distance)
{
    unsigned li = 28;
    // Takes the largest base not above length. Index 28 (base 258) is kept only for exactly 258,
    // because base 227 with 5 extra bits covers 227..257. Length 18 stops at index 11 (base 17),
    // giving symbol 268 with one extra bit of value 1.
    while (li > 0 && (LEN_BASE[li] > length || (li == 28 && length != 258)))
        li--;
    fixed_literal(w, 257 + li);
    w.bits(length - LEN_BASE[li], LEN_EXTRA[li]);
    unsigned di = 29;
    // Distance 32768 stops at base 24577 (index 29) with 13 extra bits of value 8191.
    while (DIST_BASE[di] > distance)
        di--;
    fixed_distance(w, di);
    w.bits(distance - DIST_BASE[di], DIST_EXTRA[di]);
}

uint32_t crc32_of(const Bytes &data)
{
    uint32_t c = 0xffffffffu;
    for (uint8_t b : data) {
        c ^= b;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
    }
    return c ^ 0xffffffffu;
}

Bytes gzip_member(const Bytes &deflate, uint32_t crc, uint32_t len, uint8_t flags,
                  const Bytes &fields)
{
    // The header is the magic, method 8, flags, four fixed MTIME bytes, XFL 0 and OS 3. The fields
    // bytes follow as given, so they must match what flags announces.
    Bytes m = {0x1f, 0x8b, 8, flags, 0x78, 0x56, 0x34, 0x12, 0, 3};
    m.insert(m.end(), fields.begin(), fields.end());
    m.insert(m.end(), deflate.begin(), deflate.end());
    for (int i = 0; i < 4; i++)
        m.push_back((uint8_t)(crc >> (8 * i)));
    for (int i = 0; i < 4; i++)
        m.push_back((uint8_t)(len >> (8 * i)));
    return m;
}

/* A code-length code: 0..12 four bits, 13..18 five bits (complete). */
std::vector<unsigned> default_cl()
{
    // The code is complete: 13/16 + 6/32 = 1.
    std::vector<unsigned> cl(19, 4);
    for (int s = 13; s < 19; s++)
        cl[s] = 5;
    return cl;
}

/* Writes a dynamic block header up to the end of the code lengths. */
void dynamic_header(BitWriter &w, bool last, unsigned nl, unsigned nd, const std::vector<unsigned> &cl,
                    const std::vector<ClSym> &syms, unsigned nb)
{
    w.bits(last, 1);
    w.bits(2, 2);
    w.bits(nl - 257, 5);
    w.bits(nd - 1, 5);
    w.bits(nb - 4, 4);
    // Code-length lengths are sent in border order; those past the first nb are not sent, so the
    // decoder reads them as zero.
    for (unsigned j = 0; j < nb; j++)
        w.bits(cl[border[j]], 3);
    std::vector<unsigned> codes = canonical(cl);
    for (const ClSym &s : syms) {
        w.code(codes[s.sym], cl[s.sym]);
        if (s.sym == 16)
            w.bits(s.extra, 2);
        else if (s.sym == 17)
            w.bits(s.extra, 3);
        else if (s.sym == 18)
            w.bits(s.extra, 7);
    }
}

/* Plain code-length symbols for a list of lengths (zeros as runs of 18/17). */
std::vector<ClSym> plain_lengths(const std::vector<unsigned> &len)
{
    std::vector<ClSym> out;
    // Nonzero lengths are sent one at a time, never as symbol 16. For example, 140 zeros become 18
    // with extra value 127 (138 zeros), then two plain 0 symbols.
    for (size_t i = 0; i < len.size();) {
        size_t run = 0;
        while (i + run < len.size() && len[i + run] == 0)
            run++;
        if (run >= 11) {
            size_t r = run > 138 ? 138 : run;
            out.push_back({18, (unsigned)(r - 11)});
            i += r;
        } else if (run >= 3) {
            out.push_back({17, (unsigned)(run - 3)});
            i += run;
        } else {
            out.push_back({len[i], 0});
            i++;
        }
    }
    return out;
}

/*
 * The lengths of a random complete code of n symbols, as deep as the
 * format allows: leaves split until there are n of them, the deepest one
 * half of the time, never beyond 15 bits.
 */
std::vector<unsigned> deep_code(std::mt19937 &rng, unsigned n)
{
    // Holds depths of leaves. Splitting a leaf of depth d into two of depth d+1 keeps the code
    // complete.
    std::vector<unsigned> leaves = {0};
    while (leaves.size() < n) {
        size_t pick = rng() % leaves.size();
        if (rng() % 2) {
            size_t deepest = 0;
            for (size_t i = 0; i < leaves.size(); i++)
                if (leaves[i] < 15 && (leaves[deepest] >= 15 || leaves[i] > leaves[deepest]))
                    deepest = i;
            pick = deepest;
        }
        // A leaf already at 15 bits cannot split, so a new pick is drawn.
        if (leaves[pick] >= 15)
            continue;
        leaves[pick]++;
        leaves.push_back(leaves[pick]);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    return leaves;
}
