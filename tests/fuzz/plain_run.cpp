/*
 * plain_run.cpp: one compress() call on the engine's reference build
 * without fast paths, in a process of its own.  The engine's fuzz targets
 * run it beside their in-process call and require the same outcome and
 * the same bytes.  Usage: fuzz_plain_run MODE SRC DST; the exit status is
 * compress()'s result, or 255 when the engine ended the process.
 */
#include "engine/engine.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 3;
    return compress(argv[2], argv[3], atoi(argv[1]));
}
