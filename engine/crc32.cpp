/*
 * crc32.cpp: CRC-32 of a run of bytes, a byte at a time and eight bytes
 * at a time ("slicing by eight"), and the choice between those and the
 * carry-less multiplication of crc32_pclmul.cpp.
 *
 * Slicing by eight: table k gives the register's change for a byte that
 * is followed by k zero bytes, so eight bytes are folded in with eight
 * independent lookups instead of eight dependent ones.  The tables are
 * derived from crc_32_tab the first time they are needed.
 */
#include "engine/crc32.h"

#include "engine/cpu_features.h"
#include "engine/unaligned.h"

ulg crc32_bytewise(ulg reg, const uch *p, size_t n)
{
    while (n--)
        reg = crc_32_tab[(reg ^ *p++) & 0xff] ^ (reg >> 8);
    return reg;
}

ulg crc32_x8n(unsigned n)
{
    ulg reg = 0x80000000u; /* the polynomial 1: bit 31 holds x^0 */
    while (n--)
        reg = crc_32_tab[reg & 0xff] ^ (reg >> 8);
    return reg;
}

#if !KOVRA_BIG_ENDIAN

static ulg slice_tab[8][256];

static void make_slice_tables()
{
    for (unsigned n = 0; n < 256; n++)
        slice_tab[0][n] = crc_32_tab[n];
    for (unsigned k = 1; k < 8; k++)
        for (unsigned n = 0; n < 256; n++) {
            ulg c = slice_tab[k - 1][n];
            slice_tab[k][n] = crc_32_tab[c & 0xff] ^ (c >> 8);
        }
}

ulg crc32_slice8(ulg reg, const uch *p, size_t n)
{
    static bool made = false;
    if (!made) {
        make_slice_tables();
        made = true;
    }
    /* Up to an 8-byte boundary, then 8 bytes a step, then the tail. */
    while (n > 0 && ((uintptr_t)p & 7) != 0) {
        reg = crc_32_tab[(reg ^ *p++) & 0xff] ^ (reg >> 8);
        n--;
    }
    while (n >= 8) {
        uint32_t lo = load32(p) ^ reg, hi = load32(p + 4);
        reg = slice_tab[7][lo & 0xff] ^ slice_tab[6][(lo >> 8) & 0xff]
              ^ slice_tab[5][(lo >> 16) & 0xff] ^ slice_tab[4][lo >> 24]
              ^ slice_tab[3][hi & 0xff] ^ slice_tab[2][(hi >> 8) & 0xff]
              ^ slice_tab[1][(hi >> 16) & 0xff] ^ slice_tab[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    return crc32_bytewise(reg, p, n);
}

#else /* the word loads above assume little-endian order */

ulg crc32_slice8(ulg reg, const uch *p, size_t n)
{
    return crc32_bytewise(reg, p, n);
}

#endif

ulg crc32_advance(ulg reg, const uch *p, size_t n)
{
#ifdef KOVRA_PLAIN_DECODE
    return crc32_bytewise(reg, p, n);
#else
#if KOVRA_X86
    if (cpu_has_pclmul())
        return crc32_pclmul(reg, p, n);
#endif
    return crc32_slice8(reg, p, n);
#endif
}
