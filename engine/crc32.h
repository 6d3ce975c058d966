/*
 * crc32.h: the engine's CRC-32 over a run of bytes.
 *
 * crc32_advance takes the running register of updcrc (not inverted) and
 * returns it advanced over n bytes: exactly what the byte table of
 * util.cpp gives one byte at a time (crc_32_tab), only faster.  Three
 * ways compute it: carry-less multiplication (PCLMULQDQ), chosen at run
 * time where the processor has it; eight bytes at a time through eight
 * tables derived from crc_32_tab; and the byte table itself, which the
 * reference build (KOVRA_PLAIN_DECODE) uses everywhere.
 */
#ifndef KOVRA_ENGINE_CRC32_H
#define KOVRA_ENGINE_CRC32_H

#include "engine/engine.h"

ulg crc32_advance(ulg reg, const uch *p, size_t n);

/* The three ways, for the tests that hold them against each other. */
ulg crc32_bytewise(ulg reg, const uch *p, size_t n);
ulg crc32_slice8(ulg reg, const uch *p, size_t n);
/* Needs cpu_has_pclmul(); short runs go to crc32_slice8. */
ulg crc32_pclmul(ulg reg, const uch *p, size_t n);

/*
 * x^(8n) mod P in the register's bit order: the register after n zero
 * bytes, starting from the polynomial 1.  The folding constants are
 * made from this, so the only statement of the polynomial is crc_32_tab.
 */
ulg crc32_x8n(unsigned n);

#endif
