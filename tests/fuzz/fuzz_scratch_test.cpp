/*
 * fuzz_scratch_test.cpp: the engine targets' scratch directory goes away
 * with the process, however the process ends: normally, through a failed
 * expectation's abort, or killed outright.
 */
#include <gtest/gtest.h>

#include "fuzz_engine.h"

#include "files.h"
#include "processes.h"
#include "wait_until.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

enum class End { Exit, Abort, Kill };

/* In a child: makes the scratch directory, names it on stderr, and ends as told. */
int UseScratchAndEnd(End end)
{
    const std::string file = fuzz_path("input");
    const uint8_t data[] = {1, 2, 3};
    fuzz_write(file, data, sizeof data);
    fprintf(stderr, "%s\n", file.substr(0, file.rfind('/')).c_str());
    fflush(stderr);
    if (end == End::Abort)
        fuzz_fail("a deliberate failure");
    if (end == End::Kill)
        kill(getpid(), SIGKILL);
    exit(0);
}

TEST(FuzzScratch, DirectoryGoesWithTheProcessHoweverItEnds)
{
    for (End end : {End::Exit, End::Abort, End::Kill}) {
        ChildResult child = run_in_child([end] { return UseScratchAndEnd(end); });
        EXPECT_EQ(child.exited, end == End::Exit) << (int)end;
        const std::string dir = child.err.substr(0, child.err.find('\n'));
        ASSERT_NE(dir.find("/kv-fuzz-"), std::string::npos) << child.err;
        EXPECT_TRUE(WaitUntil([&] { return !file_exists(dir); })) << dir << " stays, end " << (int)end;
    }
}

} // namespace
