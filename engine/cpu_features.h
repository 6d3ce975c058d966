/*
 * cpu_features.h: what the processor running the engine can do, asked
 * once at run time.  The engine's only processor checks live here and in
 * cpu_features.cpp: code for an instruction set extension sits in a unit
 * of its own named after what it computes (crc32_pclmul.cpp,
 * inflate_fast_bmi2.cpp, slide_sse2.cpp), compiled with a target
 * attribute and called only after the check here says yes; beside it is
 * the portable code that runs otherwise, so one build runs on every CPU
 * of its architecture (the i686 build on processors without SSE2, too).
 * The host's byte order is a property of the build, not of the
 * processor, and lives in unaligned.h.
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

/* SSE2: the match finder's slide of its position tables. */
bool cpu_has_sse2();

/* BMI2 (shrx, bzhi) with SSE2: the decoder's fast loop compiled for them. */
bool cpu_has_bmi2();

/*
 * For tests: while set, every check above answers no, so that the
 * portable code runs on this processor too.
 */
void cpu_features_portable_only(bool on);

#endif
