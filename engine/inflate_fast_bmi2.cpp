/*
 * inflate_fast_bmi2.cpp: the decoder's fast loop (inflate_fast_loop.h)
 * compiled for x86 processors with BMI2, whose shifts and bit masks by a
 * register (shrx, bzhi) take fewer instructions than the portable ones,
 * and SSE2, which every one of them has, for 16-byte moves in the match
 * copies (x86_64 always has it; the i686 build's portable loop does not).
 * inflate_fast (inflate_fast.cpp) calls it only where cpu_has_bmi2() says
 * yes; builds without fast paths, and other architectures, have nothing
 * here.
 */
#include "engine/cpu_features.h"
#include "engine/unaligned.h"

#if KOVRA_X86 && !defined(KOVRA_PLAIN_DECODE)

#include "engine/inflate_fast_loop.h"

__attribute__((target("bmi2,sse2"))) int inflate_fast_bmi2(uint64_t &bits, unsigned &count, unsigned &wpos)
{
    return decode_loop(bits, count, wpos);
}

#endif
