/*
 * support_test.cpp: the parts of the support layer that other tests lean
 * on without seeing them: a program fed more input than it reads, a
 * stream read to a limit, and a tree copied whole.
 */
#include <gtest/gtest.h>

#include "files.h"
#include "processes.h"
#include "read_stream.h"
#include "scratch_dir.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

/* The input goes in as the program reads it, while the deadline runs. */
TEST(SupportRunProgram, InputIsFedWhileTheProgramRuns)
{
    RunOptions all;
    all.input = std::string(1 << 20, 'x') + "\n";
    RunResult r = run_program({"/bin/sh", "-c", "wc -c"}, all);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(r.out.find_first_not_of(' ')), "1048577\n");

    /* A program that reads one line of a megabyte's input and then waits
     * meets its deadline; the rest of the input does not block the test. */
    RunOptions some = all;
    some.input = "first\n" + all.input;
    some.timeout_s = 1;
    r = run_program({"/bin/sh", "-c", "read line; echo \"$line\"; exec sleep 60"}, some);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "first\n");
    EXPECT_LT(r.seconds, 30.0) << "the test hung on the program's input";

    /* A program that ends without reading its input ends the run at once. */
    r = run_program({"/bin/sh", "-c", "echo early; exit 3"}, all);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "early\n");
}

TEST(SupportRunInChild, ChildReadsItsInputAndGivesItsStatus)
{
    ChildResult c = run_in_child(
        [] {
            std::string in;
            read_stream(stdin, in);
            fprintf(stderr, "%zu", in.size());
            return 7;
        },
        std::string(200000, 'y'));
    EXPECT_TRUE(c.exited);
    EXPECT_EQ(c.status, 7);
    EXPECT_EQ(c.err, "200000");
}

TEST(SupportReadStream, ReadsToTheEndOrToTheLimit)
{
    ScratchDir tmp;
    const std::string path = tmp.file("data");
    const std::string data(150000, 'd');
    ASSERT_TRUE(write_file(path, data));
    for (size_t max : {(size_t)0, (size_t)1, (size_t)65536, (size_t)65537, data.size(), (size_t)-1}) {
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string got = "pre";
        EXPECT_TRUE(read_stream(f, got, max == (size_t)-1 ? max : max + 3)) << max;
        fclose(f);
        EXPECT_EQ(got, "pre" + data.substr(0, max)) << max;
    }
    Bytes bytes{1};
    EXPECT_TRUE(read_path(path.c_str(), bytes));
    EXPECT_EQ(bytes, to_bytes(data)) << "read_path replaces what was there";
    EXPECT_FALSE(read_path(tmp.file("missing").c_str(), bytes));
    EXPECT_TRUE(bytes.empty());
    /* A folder opens but cannot be read: an error, not an empty file. */
    std::string text;
    EXPECT_FALSE(read_path(tmp.path.c_str(), text));
}

TEST(SupportCopyTree, CopiesFilesFoldersAndModes)
{
    ScratchDir tmp;
    ASSERT_TRUE(write_file(tmp.file("from/a.txt"), "a"));
    ASSERT_TRUE(write_file(tmp.file("from/sub/deeper/b.bin"), std::string("b\0b", 3)));
    ASSERT_TRUE(make_dirs(tmp.file("from/empty")));
    ASSERT_EQ(chmod(tmp.file("from/a.txt").c_str(), 0750), 0);
    ASSERT_TRUE(copy_tree(tmp.file("from"), tmp.file("to")));
    EXPECT_EQ(read_file(tmp.file("to/a.txt")), "a");
    EXPECT_EQ(mode_of(tmp.file("to/a.txt")), 0750);
    EXPECT_EQ(read_file(tmp.file("to/sub/deeper/b.bin")), std::string("b\0b", 3));
    EXPECT_TRUE(file_exists(tmp.file("to/empty")));
    EXPECT_FALSE(copy_tree(tmp.file("nothing"), tmp.file("to2")));
}

} // namespace
