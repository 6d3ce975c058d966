/* bits_test.cpp: the bit writer's packing, alignment and stored copies. */
#include "compress_test_util.h"

#include "engine/trees.h"
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <unistd.h>

/* Starts an empty writer whose flushes go to a scratch file. */
class BitWriter : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override
    {
        // The scratch file is removed and then opened with truncation, so each test's flushes
        // start at offset 0 and read_bytes(path) sees only this test's output.
        path = temp_path("bits.out");
        unlink(path.c_str());
        ofd = os_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, OS_PERM_RW);
        ASSERT_NE(ofd, -1);
        // outcnt and the bit state are shared globals, so they must be reset here or one test's
        // pending bytes would leak into the next.
        outcnt = 0;
        bi_init(-1);
    }
    void TearDown() override { os_close(ofd); }
    // The bytes put into the output buffer but not yet flushed to the file.
    Bytes pending() const { return Bytes(outbuf, outbuf + outcnt); }
};

TEST_F(BitWriter, ThreeBitsThenWindupGiveOneByte)
{
    send_bits(5, 3);
    bi_windup();
    EXPECT_EQ(pending(), Bytes({0x05}));
    EXPECT_EQ(bi_valid, 0);
}

TEST_F(BitWriter, SixteenValidBitsWaitUntilTheNextCall)
{
    // 13 bits do not overflow (13 is not more than 16 - 3), so 0x1abc | 5 << 13 fills bi_buf with
    // 0xbabc and exactly 16 valid bits.
    send_bits(0x1abc, 13);
    send_bits(0x5, 3);
    EXPECT_EQ(outcnt, 0u);
    EXPECT_EQ(bi_valid, 16);
    // Now 16 > 16 - 1, so the full 0xbabc goes out low byte first (bc, ba) and only the new bit
    // stays.
    send_bits(1, 1);
    EXPECT_EQ(pending(), Bytes({0xbc, 0xba}));
    EXPECT_EQ(bi_valid, 1);
    EXPECT_EQ(bi_buf, 1);
}

TEST_F(BitWriter, WindupWritesWholeBytesOfTheValidBits)
{
    struct item { int nbits; size_t bytes_out; };
    // Windup writes a short above 8 valid bits and a byte above 0; for example, 9 bits give 0xff
    // and then 0x01.
    for (item c : {item{0, 0}, item{1, 1}, item{8, 1}, item{9, 2}, item{16, 2}}) {
        outcnt = 0;
        bi_init(-1);
        for (int i = 0; i < c.nbits; i++)
            send_bits(1, 1);
        bi_windup();
        EXPECT_EQ(outcnt, c.bytes_out) << c.nbits;
        for (unsigned i = 0; i < outcnt; i++) {
            int bits_here = c.nbits - 8 * (int)i > 8 ? 8 : c.nbits - 8 * (int)i;
            EXPECT_EQ(outbuf[i], (uint8_t)((1u << bits_here) - 1)) << c.nbits;
        }
        EXPECT_EQ(bi_valid, 0);
    }
}

TEST_F(BitWriter, StoredCopyAlignsAndWritesLenNlen)
{
    send_bits(1, 3);
    copy_block("", 0, 1);
    // The 3 pending bits become the byte 0x01, then LEN 0 and NLEN 0xffff follow, little-endian.
    EXPECT_EQ(pending(), Bytes({0x01, 0x00, 0x00, 0xff, 0xff}));
    outcnt = 0;
    copy_block("xyz", 3, 1);
    // LEN 3 and its complement 0xfffc come before the raw bytes; alignment adds nothing, since no
    // bits are pending.
    EXPECT_EQ(pending(), Bytes({0x03, 0x00, 0xfc, 0xff, 'x', 'y', 'z'}));
}

TEST_F(BitWriter, ShortStraddlesAFlushAt16383)
{
    for (unsigned i = 0; i < 16383; i++)
        outbuf[i] = (uint8_t)i;
    outcnt = 16383;
    // The low byte 0xcd fills the buffer's last slot, so the buffer is flushed to the file (16384
    // bytes) before the high byte 0x0b starts the emptied buffer.
    send_bits(0x0bcd, 12);
    bi_windup(); /* 12 valid bits: a two-byte put */
    EXPECT_EQ(outcnt, 1u);
    EXPECT_EQ(outbuf[0], 0x0b);
    Bytes written = read_bytes(path);
    ASSERT_EQ(written.size(), 16384u);
    EXPECT_EQ(written[16382], (uint8_t)16382);
    EXPECT_EQ(written[16383], 0xcd);
}

TEST(BitReverse, ReversesTheLowBits)
{
    EXPECT_EQ(bi_reverse(1, 3), 4u);
    EXPECT_EQ(bi_reverse(6, 3), 3u);
    EXPECT_EQ(bi_reverse(1, 15), 0x4000u);
    // 0x91 is the fixed code of 'a'; 10010001 read backwards is 10001001, which is 0x89.
    EXPECT_EQ(bi_reverse(0x30 + 0x61, 8), 0x89u);
}
