/*
 * crc32_pclmul.cpp: CRC-32 by carry-less multiplication (PCLMULQDQ).
 *
 * The data is folded 64 bytes a step into four 128-bit accumulators:
 * each accumulator is multiplied by x^512 modulo the polynomial (two
 * 64x64-bit carry-less products with precomputed residues) and the next
 * block is xored in.  The four are then folded into one, and the last
 * 16 bytes that it stands for are run through the byte-table code with a
 * zero register, which does the final reduction.  The running register
 * enters by being xored into the first four bytes.
 *
 * Bit order: the bytes are loaded little-endian, so bit i of an
 * accumulator is the coefficient of x^(127-i): its low half holds the
 * higher powers.  A residue r = x^t mod P enters as the register's image
 * of r shifted left by one (33 bits); the product of a 64-bit half with
 * it lands in the accumulator scaled by x^32, so folding by x^F uses
 * t = F + 32 for the low half and t = F - 32 for the high half.
 *
 * Compiled for PCLMULQDQ and SSE2 with a target attribute, whatever the
 * build's baseline; crc32_advance calls it only after cpu_has_pclmul().
 */
#include "engine/crc32.h"

#include "engine/cpu_features.h"

#if KOVRA_X86
#include <immintrin.h>

#define KOVRA_PCLMUL __attribute__((target("pclmul,sse2")))

/* The residue of x^t (t a multiple of 8) in the multiplier's bit order. */
static uint64_t residue(unsigned t)
{
    return (uint64_t)crc32_x8n(t / 8) << 1;
}

KOVRA_PCLMUL static inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

KOVRA_PCLMUL ulg crc32_pclmul(ulg reg, const uch *p, size_t n)
{
    if (n < 64)
        return crc32_slice8(reg, p, n);

    static uint64_t k512_lo, k512_hi, k128_lo, k128_hi;
    if (k128_lo == 0) {
        k512_lo = residue(512 + 32);
        k512_hi = residue(512 - 32);
        k128_lo = residue(128 + 32);
        k128_hi = residue(128 - 32);
    }
    const __m128i k512 = _mm_set_epi64x((long long)k512_hi, (long long)k512_lo);
    const __m128i k128 = _mm_set_epi64x((long long)k128_hi, (long long)k128_lo);

    const __m128i *q = reinterpret_cast<const __m128i *>(p);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128((int)reg));
    __m128i x1 = _mm_loadu_si128(q + 1);
    __m128i x2 = _mm_loadu_si128(q + 2);
    __m128i x3 = _mm_loadu_si128(q + 3);
    q += 4;
    n -= 64;
    while (n >= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), _mm_loadu_si128(q));
        x1 = _mm_xor_si128(fold(x1, k512), _mm_loadu_si128(q + 1));
        x2 = _mm_xor_si128(fold(x2, k512), _mm_loadu_si128(q + 2));
        x3 = _mm_xor_si128(fold(x3, k512), _mm_loadu_si128(q + 3));
        q += 4;
        n -= 64;
    }
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    while (n >= 16) {
        x = _mm_xor_si128(fold(x, k128), _mm_loadu_si128(q));
        q++;
        n -= 16;
    }
    uch last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), x);
    reg = crc32_slice8(0, last, 16);
    return crc32_slice8(reg, reinterpret_cast<const uch *>(q), n);
}

#else /* no carry-less multiplication here: never chosen, kept for the tests */

ulg crc32_pclmul(ulg reg, const uch *p, size_t n)
{
    return crc32_slice8(reg, p, n);
}

#endif
