/*
 * run_lengths.h: runs of one byte value of every length from 1 to 300,
 * for the tests of the match finder's run shortcut and of the fast paths
 * against the reference build.  The values (0x00, 0x20, 0xff, 0x40) share
 * hash chains, and each run ends in a letter.
 */
#ifndef KOVRA_TESTS_SUPPORT_RUN_LENGTHS_H
#define KOVRA_TESTS_SUPPORT_RUN_LENGTHS_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline void append_every_run_length(std::vector<uint8_t> &d)
{
    static const uint8_t values[] = {0x00, 0x20, 0xff, 0x00, 0x40};
    for (size_t len = 1; len <= 300; len++) {
        d.insert(d.end(), len, values[len % 5]);
        d.push_back((uint8_t)(0x41 + len % 7));
    }
}

#endif
