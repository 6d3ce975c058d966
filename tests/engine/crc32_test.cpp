/*
 * crc32_test.cpp: the fast CRC-32 paths give the byte table's register
 * for every length and alignment, whatever register they start from.
 */
#include "engine/cpu_features.h"
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

static std::vector<uch> random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uch> v(n);
    for (uch &b : v)
        b = (uch)rng();
    return v;
}

TEST(Crc32Paths, AgreeWithTheByteTableAtEveryLengthAndAlignment)
{
    const std::vector<uch> data = random_bytes(70000, 1);
    /* Lengths around the folding steps (16, 64) and buffers of the engine. */
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++)
        lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 16383u, 16384u, 32767u, 32768u, 65536u})
        lengths.push_back(n);
    const ulg starts[] = {0xffffffffu, 0u, 0x12345678u};
    for (size_t n : lengths)
        for (size_t align = 0; align < 16; align++)
            for (ulg reg : starts) {
                const uch *p = data.data() + align;
                const ulg want = crc32_bytewise(reg, p, n);
                ASSERT_EQ(crc32_slice8(reg, p, n), want) << n << " bytes at +" << align;
                if (cpu_has_pclmul()) {
                    ASSERT_EQ(crc32_pclmul(reg, p, n), want) << n << " bytes at +" << align;
                }
                ASSERT_EQ(crc32_advance(reg, p, n), want) << n << " bytes at +" << align;
            }
}

TEST(Crc32Paths, RunsOfEqualBytesAndPiecewiseUpdates)
{
    /* All-zero and all-one runs, the residues' worst cases, and a value split anywhere. */
    for (uch v : {0x00, 0xff}) {
        std::vector<uch> run(5000, v);
        EXPECT_EQ(crc32_advance(0xffffffffu, run.data(), run.size()),
                  crc32_bytewise(0xffffffffu, run.data(), run.size()));
    }
    const std::vector<uch> data = random_bytes(4096, 2);
    const ulg whole = crc32_advance(0xffffffffu, data.data(), data.size());
    for (size_t cut : {1u, 15u, 63u, 64u, 65u, 1000u, 4095u}) {
        ulg r = crc32_advance(0xffffffffu, data.data(), cut);
        EXPECT_EQ(crc32_advance(r, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

TEST(Crc32Paths, ResiduesOfSmallPowers)
{
    /* x^0 is bit 31 of the register; x^8 is below the degree, so it stays as it is. */
    EXPECT_EQ(crc32_x8n(0), 0x80000000u);
    EXPECT_EQ(crc32_x8n(1), 0x00800000u);
    /* x^32 mod P is P without its top term: the reflected polynomial. */
    EXPECT_EQ(crc32_x8n(4), 0xEDB88320u);
}
