/*
 * engine_test_util.h: helpers of the engine's tests: a DEFLATE bit writer
 * for crafted streams, canonical codes, fixed-code symbols, and gzip
 * members around them.
 * Scratch folders, files and processes come from the support layer.
 */
#ifndef KOVRA_TESTS_ENGINE_TEST_UTIL_H
#define KOVRA_TESTS_ENGINE_TEST_UTIL_H

#include "files.h"
#include "processes.h"
#include "scratch_dir.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

/* Writes bits least significant first, as DEFLATE packs them. */
struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    unsigned n = 0;
    void bits(uint32_t value, unsigned count);
    /* A Huffman code of len bits, sent first bit first (bit-reversed). */
    void code(uint32_t code, unsigned len);
    void align();
    Bytes finish();
};

/* The canonical codes of a list of code lengths (RFC 1951 3.2.2); 0 for an unused symbol. */
std::vector<unsigned> canonical(const std::vector<unsigned> &len);

/* Fixed-code symbols (RFC 1951 3.2.6). */
void fixed_literal(BitWriter &w, unsigned sym);
void fixed_distance(BitWriter &w, unsigned sym);
/* A match through the fixed code: the length and distance with their extra bits. */
void fixed_match(BitWriter &w, unsigned length, unsigned distance);

/* A code-length code: 0..12 four bits, 13..18 five bits (complete). */
std::vector<unsigned> default_cl();

/* One code-length symbol with its extra bits. */
struct ClSym {
    unsigned sym, extra;
};

/* Writes a dynamic block header up to the end of the code lengths. */
void dynamic_header(BitWriter &w, bool last, unsigned nl, unsigned nd, const std::vector<unsigned> &cl,
                    const std::vector<ClSym> &syms, unsigned nb = 19);

/* Plain code-length symbols for a list of lengths (zeros as runs of 18/17). */
std::vector<ClSym> plain_lengths(const std::vector<unsigned> &len);

/*
 * The lengths of a random complete code of n symbols, as deep as the
 * format allows (to 15 bits).
 */
std::vector<unsigned> deep_code(std::mt19937 &rng, unsigned n);

/* gzip member around a raw DEFLATE stream, with the given trailer values. */
Bytes gzip_member(const Bytes &deflate, uint32_t crc, uint32_t len, uint8_t flags = 0,
                  const Bytes &fields = Bytes());
uint32_t crc32_of(const Bytes &data);

#endif
