/*
 * cpu_features.h: what the processor running the engine can do, asked
 * once at run time.  The only home of processor-specific checks: the
 * fast paths that need an instruction set extension test here and fall
 * back to portable code otherwise, so one build runs on every CPU of its
 * architecture (the i686 build on processors without SSE2, too).
 */
#ifndef KOVRA_ENGINE_CPU_FEATURES_H
#define KOVRA_ENGINE_CPU_FEATURES_H

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KOVRA_X86 1
#else
#define KOVRA_X86 0
#endif

/* Carry-less multiplication (PCLMULQDQ) with SSE2: the CRC's folding path. */
bool cpu_has_pclmul();

/* BMI2 (shrx, bzhi): the decoder's fast loop compiled for it. */
bool cpu_has_bmi2();

/*
 * For tests: while set, every check above answers no, so that the
 * portable code runs on this processor too.
 */
void cpu_features_portable_only(bool on);

#endif
