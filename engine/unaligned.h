/*
 * unaligned.h: loads and stores of 16-, 32- and 64-bit words at any byte
 * address, and the host's byte order, for the engine's word-at-a-time
 * paths.  The only place that asks which way round a word's bytes lie.
 *
 * The loads go through memcpy, which the compiler turns into one move on
 * processors that allow unaligned access and into byte moves elsewhere;
 * a word is always in the host's order.
 *
 * Byte order.  The match finder works in either order: its helpers below
 * (first_bytes, equal_low_bytes, equal_high_bytes) count bytes in memory
 * order whatever the host.  The decoder's word refill of its bit buffer,
 * its word copies of matches and the CRC's slicing by eight read words as
 * little-endian numbers; on a big-endian host they are switched off here,
 * explicitly, by KOVRA_PLAIN_DECODE, and the byte-at-a-time forms of the
 * reference build decode instead: the same bytes, more slowly.
 */
#ifndef KOVRA_ENGINE_UNALIGNED_H
#define KOVRA_ENGINE_UNALIGNED_H

#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define KOVRA_BIG_ENDIAN 1
#else
#define KOVRA_BIG_ENDIAN 0
#endif

/*
 * Whether the build has 64-bit words.  Where it does not (the i686 build),
 * a 64-bit product takes three multiplications, and the match finder's
 * hashes work on 32-bit words instead.
 */
#if UINTPTR_MAX > 0xffffffffu
#define KOVRA_WORD64 1
#else
#define KOVRA_WORD64 0
#endif

/* The decoder's word paths read little-endian words: big-endian hosts decode bytewise. */
#if KOVRA_BIG_ENDIAN && !defined(KOVRA_PLAIN_DECODE)
#define KOVRA_PLAIN_DECODE 1
#endif

static inline uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

static inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

static inline void store64(uint8_t *p, uint64_t v)
{
    memcpy(p, &v, 8);
}

/*
 * The first n bytes at p (1 to the size of Word) as a number; the other
 * bytes of the word are 0.
 */
template <class Word> static inline Word first_bytes(const uint8_t *p, unsigned n)
{
    Word v;
    memcpy(&v, p, sizeof v);
#if KOVRA_BIG_ENDIAN
    return v >> (8 * sizeof v - 8 * n);
#else
    return v << (8 * sizeof v - 8 * n);
#endif
}

/*
 * Number of equal bytes at the start of the word x = a ^ b, where both
 * words were loaded from memory (x is not 0).
 */
static inline unsigned equal_low_bytes(uint64_t x)
{
#if KOVRA_BIG_ENDIAN
    return (unsigned)__builtin_clzll(x) >> 3;
#elif KOVRA_WORD64
    return (unsigned)__builtin_ctzll(x) >> 3;
#else /* a 32-bit count, where the 64-bit one is a library call */
    const uint32_t lo = (uint32_t)x;
    return (lo != 0 ? (unsigned)__builtin_ctz(lo) : 32 + (unsigned)__builtin_ctz((uint32_t)(x >> 32))) >> 3;
#endif
}

/* The same, counted from the word's last byte in memory down. */
static inline unsigned equal_high_bytes(uint64_t x)
{
#if KOVRA_BIG_ENDIAN
    return (unsigned)__builtin_ctzll(x) >> 3;
#elif KOVRA_WORD64
    return (unsigned)__builtin_clzll(x) >> 3;
#else
    const uint32_t hi = (uint32_t)(x >> 32);
    return (hi != 0 ? (unsigned)__builtin_clz(hi) : 32 + (unsigned)__builtin_clz((uint32_t)x)) >> 3;
#endif
}

#endif
