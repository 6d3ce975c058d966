/*
 * slide_sse2.cpp: the position tables' slide (slide_positions) eight
 * positions a step, by saturating subtraction (SSE2).  Compiled for SSE2
 * with a target attribute, whatever the build's baseline; slide_positions
 * calls it only after cpu_has_sse2(), so the i686 build still runs on
 * processors without it, through the plain loop in deflate.cpp.
 */
#include "engine/deflate.h"

#include "engine/cpu_features.h"

#if KOVRA_X86
#include <emmintrin.h>

__attribute__((target("sse2"))) void slide_positions_sse2(ush *p, size_t n)
{
    const __m128i w = _mm_set1_epi16((short)WSIZE);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i *q = reinterpret_cast<__m128i *>(p + i);
        _mm_storeu_si128(q, _mm_subs_epu16(_mm_loadu_si128(q), w));
    }
    for (; i < n; i++)
        p[i] = (ush)(p[i] >= WSIZE ? p[i] - WSIZE : 0);
}

#endif
