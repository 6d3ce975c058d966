/*
 * run_util.h: helpers of the installer's and mkdist's tests on top of the
 * support layer: paths as the programs print them, gzip fixtures made by
 * the kit's own compressor, a scratch tree with a product, a distribution
 * and a home, the programs run with a home of their own, and the fault
 * injector's environment.  Needs GoogleTest and the installer's library.
 */
#ifndef KOVRA_TESTS_SUPPORT_RUN_UTIL_H
#define KOVRA_TESTS_SUPPORT_RUN_UTIL_H

#include "installer/instfct.h"

#include <gtest/gtest.h>

#include "files.h"
#include "processes.h"
#include "scratch_dir.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

/* The path with every '/' turned into '\', as the programs print it. */
inline std::string native(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

/* Compresses src into the gzip file dst with the kit's own FileCompress. */
inline void gzip_fixture(const std::string &src, const std::string &dst)
{
    std::vector<char> s(src.begin(), src.end()), d(dst.begin(), dst.end());
    s.push_back('\0');
    d.push_back('\0');
    unlink(dst.c_str()); /* a fresh file, without the replacement warning */
    int status = FileCompress(s.data(), d.data());
    ASSERT_EQ(status, 0) << src;
}

/* A file of a product tree: its path in the tree, its bytes and its mode. */
struct Entry {
    std::string name, content;
    int mode;
};

/* Every file has its content and its mode below root. */
inline void expect_installed(const std::string &root, const std::vector<Entry> &files)
{
    for (const Entry &e : files) {
        EXPECT_EQ(read_file(root + "/" + e.name), e.content) << e.name;
        EXPECT_EQ(mode_of(root + "/" + e.name), e.mode) << e.name;
    }
}

/*
 * A test with a scratch tree of its own: product/ (a product tree), dist/
 * (a distribution) and home/, the programs' HOME, where they keep their
 * drive letters.  SetUp makes home/ only.
 */
class DistTreeTest : public ::testing::Test {
protected:
    ScratchDir tmp;
    std::string product = tmp.file("product"), dist = tmp.file("dist"), home = tmp.file("home");

    void SetUp() override { ASSERT_TRUE(make_dirs(home)); }

    /* The folder that stands for the drive letter (X: is $HOME/.kovra/drive_x). */
    std::string drive(char letter) const { return home + "/.kovra/drive_" + letter; }
};

/*
 * Runs argv with HOME=home (where the programs keep their drive letters)
 * and its standard input fed with input.  keep_open leaves the input open
 * after that, so a program that reads more than it was given blocks and is
 * killed at the timeout (status -1).  env adds NAME=VALUE entries.
 */
inline RunResult run(const std::vector<std::string> &argv, const std::string &input,
                     const std::string &home, bool keep_open = false, int timeout_s = 20,
                     const std::vector<std::string> &env = {})
{
    RunOptions options;
    options.input = input;
    options.keep_input_open = keep_open;
    options.timeout_s = timeout_s;
    options.env = {"HOME=" + home};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return run_program(argv, options);
}

#ifdef KV_FAULTIO_LIB
/*
 * The environment that loads the fault injector (tests/tools/faultio.cpp)
 * into a program with the fault "WHAT:TEXT:N".
 */
inline std::vector<std::string> fault_env(const std::string &fault)
{
    std::vector<std::string> env = preload_env(KV_FAULTIO_LIB);
    env.push_back("KV_FAULT=" + fault);
    return env;
}
#endif

#endif
