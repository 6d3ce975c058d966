/*
 * cpu_features.cpp: the processor's features, from cpuid on x86 and
 * "none" everywhere else.  Asked once; the answer is kept.
 */
#include "engine/cpu_features.h"

#if KOVRA_X86
#include <cpuid.h>

/* Leaf 1's ecx and edx masked by need: whether every bit asked for is set. */
static bool ask_leaf1(unsigned need_ecx, unsigned need_edx)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & need_ecx) == need_ecx && (d & need_edx) == need_edx;
}

const unsigned SSE2 = 1u << 26;  /* edx of leaf 1 */
const unsigned PCLMUL = 1u << 1; /* ecx of leaf 1 */

static bool ask_pclmul()
{
    return ask_leaf1(PCLMUL, SSE2);
}

static bool ask_sse2()
{
    return ask_leaf1(0, SSE2);
}

static bool ask_bmi2()
{
    unsigned a, b, c, d;
    if (!ask_leaf1(0, SSE2) || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const unsigned BMI2 = 1u << 8;     /* ebx of leaf 7 */
    return (b & BMI2) != 0;
}

/* Plain caches, not guarded statics: the engine runs on one thread. */
static int pclmul_known = -1;
static int bmi2_known = -1;
static int sse2_known = -1;
static bool portable_only = false;

bool cpu_has_pclmul()
{
    if (pclmul_known < 0)
        pclmul_known = ask_pclmul();
    return pclmul_known != 0 && !portable_only;
}

bool cpu_has_bmi2()
{
    if (bmi2_known < 0)
        bmi2_known = ask_bmi2();
    return bmi2_known != 0 && !portable_only;
}

bool cpu_has_sse2()
{
    if (sse2_known < 0)
        sse2_known = ask_sse2();
    return sse2_known != 0 && !portable_only;
}

void cpu_features_portable_only(bool on)
{
    portable_only = on;
}
#else
bool cpu_has_sse2()
{
    return false;
}

bool cpu_has_pclmul()
{
    return false;
}

bool cpu_has_bmi2()
{
    return false;
}

void cpu_features_portable_only(bool)
{
}
#endif
