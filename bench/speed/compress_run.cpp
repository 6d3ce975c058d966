/*
 * compress_run.cpp: one compress() call in a process of its own, as the
 * installer unpacks a file (mode 1) and mkdist packs one (mode 0).
 * Usage: kv_compress_run MODE SRC DST; the exit status is compress()'s.
 */
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: kv_compress_run MODE SRC DST\n");
        return 2;
    }
    return compress(argv[2], argv[3], atoi(argv[1]));
}
