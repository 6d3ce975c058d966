/*
 * scratch_dir.h: a fresh folder under /tmp for one test, by its real path,
 * removed with everything in it when the test is done (also when an
 * assertion fails), so a run leaves nothing behind.
 */
#ifndef KOVRA_TESTS_SUPPORT_SCRATCH_DIR_H
#define KOVRA_TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>
#include <sys/types.h>

struct ScratchDir {
    std::string path;
    /* Only the process that made the folder removes it: a forked child
     * that ends through exit() must not take the parent's files along. */
    pid_t owner;
    /* The folder is /tmp/<prefix>XXXXXX; a test that cannot make it aborts. */
    explicit ScratchDir(const char *prefix = "kv_test_");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

/* Removes path and everything below it, links not followed; false if anything stays. */
bool remove_tree(const std::string &path);

#endif
