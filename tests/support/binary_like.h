/*
 * binary_like.h: generated data that looks like executables to a match
 * finder: counting records, noise, copies of earlier stretches and runs
 * of zeros.  Shared by the compressor's tests that need such data.
 */
#ifndef KOVRA_TESTS_SUPPORT_BINARY_LIKE_H
#define KOVRA_TESTS_SUPPORT_BINARY_LIKE_H

#include <cstdint>
#include <random>
#include <vector>

/* How far copies reach back, how long they and the zero runs are. */
struct binary_like_shape {
    size_t copy_after;  /* no copies before the data has this many bytes */
    size_t copy_reach;  /* copies start up to this far back */
    size_t copy_min, copy_span;
    size_t run_min, run_span;
};

/* At least size bytes (the last piece may go past it), the same for the same seed. */
inline std::vector<uint8_t> binary_like(size_t size, uint64_t seed, const binary_like_shape &s)
{
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> d;
    uint32_t counter = 0;
    while (d.size() < size) {
        uint64_t r = rng();
        switch (r % 4) {
        case 0:
            for (int k = 0; k < 4; k++)
                d.push_back((uint8_t)(counter >> (8 * k)));
            counter += 1 + (uint32_t)(r >> 60);
            for (int k = 0; k < 12; k++)
                d.push_back((uint8_t)((r >> (k * 4)) & 0x0f));
            break;
        case 1:
            for (int k = 0; k < 8; k++)
                d.push_back((uint8_t)rng());
            break;
        case 2:
            if (d.size() > s.copy_after) {
                size_t from = d.size() - 1 - (size_t)((r >> 8) % s.copy_reach);
                for (size_t k = 0, n = s.copy_min + (r >> 24) % s.copy_span; k < n; k++)
                    d.push_back(d[from + k]);
            }
            break;
        default:
            d.insert(d.end(), s.run_min + (r >> 32) % s.run_span, 0);
        }
    }
    return d;
}

#endif
