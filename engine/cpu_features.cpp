/*
 * cpu_features.cpp: the processor's features, from cpuid on x86 and
 * "none" everywhere else.  Asked once; the answer is kept.
 */
#include "engine/cpu_features.h"

#if KOVRA_X86
#include <cpuid.h>

static unsigned features_ecx, features_edx;
static bool features_known;

/* cpuid's leaf 1, once: the engine runs on one thread. */
static void ask_features()
{
    unsigned a, b;
    if (!__get_cpuid(1, &a, &b, &features_ecx, &features_edx))
        features_ecx = features_edx = 0;
    features_known = true;
}

bool cpu_has_sse2()
{
    if (!features_known)
        ask_features();
    const unsigned SSE2 = 1u << 26; /* edx */
    return (features_edx & SSE2) != 0;
}

bool cpu_has_pclmul()
{
    const unsigned PCLMUL = 1u << 1; /* ecx */
    return cpu_has_sse2() && (features_ecx & PCLMUL) != 0;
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
#endif
