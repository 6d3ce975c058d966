/* scratch_dir.cpp: scratch folders that remove themselves. */
#include "scratch_dir.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

ScratchDir::ScratchDir(const char *prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(&tmpl[0])) {
        perror("mkdtemp");
        abort();
    }
    /* Tests compare paths that the programs print, which are real paths. */
    char real[PATH_MAX];
    path = realpath(tmpl.c_str(), real) ? real : tmpl;
    owner = getpid();
}

ScratchDir::~ScratchDir()
{
    if (getpid() == owner)
        remove_tree(path);
}

static int remove_entry(const char *path, const struct stat *, int kind, struct FTW *)
{
    if (kind == FTW_DP)
        return rmdir(path) == 0 ? 0 : -1;
    return unlink(path) == 0 ? 0 : -1;
}

static int open_up(const char *path, const struct stat *st, int kind, struct FTW *)
{
    if (kind == FTW_D || kind == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

bool remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return true;
    /* Folders a test made unreadable or unwritable are opened up first. */
    nftw(path.c_str(), open_up, 16, FTW_PHYS);
    return nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}
