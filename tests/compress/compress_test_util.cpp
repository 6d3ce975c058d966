/* compress_test_util.cpp: files and in-process compression for the compressor's tests. */
#include "compress_test_util.h"

#include "engine/engine.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

std::string temp_path(const std::string &name)
{
    // Made once on the first call, so every path of the process lies in one folder.
    static ScratchDir dir("kv_compress_test_");
    return dir.file(name);
}

Bytes compress_bytes(const Bytes &data, const std::string &name)
{
    std::string src = temp_path(name), dst = temp_path(name + ".gz");
    EXPECT_TRUE(write_file(src, data)) << src;
    // Removes any member left by an earlier call with the same name, so read_bytes sees only this
    // compression's output.
    unlink(dst.c_str());
    EXPECT_EQ(compress(src.c_str(), dst.c_str(), 0), 0);
    return read_bytes(dst);
}
