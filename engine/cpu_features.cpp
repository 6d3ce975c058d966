/*
 * cpu_features.cpp: the processor's features, from cpuid on x86 and
 * "none" everywhere else.  Asked once; the answer is kept.
 */
#include "engine/cpu_features.h"

#if KOVRA_X86
#include <cpuid.h>

static bool ask_pclmul()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const unsigned SSE2 = 1u << 26;    /* edx */
    const unsigned PCLMUL = 1u << 1;   /* ecx */
    return (d & SSE2) != 0 && (c & PCLMUL) != 0;
}

/* A plain cache, not a guarded static: the engine runs on one thread. */
static int pclmul_known = -1;

bool cpu_has_pclmul()
{
    if (pclmul_known < 0)
        pclmul_known = ask_pclmul();
    return pclmul_known != 0;
}
#else
bool cpu_has_pclmul()
{
    return false;
}
#endif
