/*
 * read_stream.h: a stream read to its end, into any container of bytes
 * (std::string, std::vector<uint8_t>, ...).  Header-only and free of the
 * rest of the support layer, so that the programs built without it (the
 * fuzz targets' replays, the Windows test program, the benchmark) read
 * files the same way the tests do.
 */
#ifndef KOVRA_TESTS_SUPPORT_READ_STREAM_H
#define KOVRA_TESTS_SUPPORT_READ_STREAM_H

#include <cstddef>
#include <cstdio>

/*
 * Appends what is left of f to out, up to its end or until out holds max
 * bytes.  false on a read error (what was read before it stays in out).
 */
template <class Data> bool read_stream(FILE *f, Data &out, size_t max = (size_t)-1)
{
    char chunk[65536];
    while (out.size() < max) {
        size_t want = max - out.size() < sizeof chunk ? max - out.size() : sizeof chunk;
        size_t n = fread(chunk, 1, want, f);
        out.insert(out.end(), chunk, chunk + n);
        if (n < want)
            return !ferror(f);
    }
    return true;
}

/* Replaces out with the whole file at path; false if it cannot be opened or read. */
template <class Data> bool read_path(const char *path, Data &out)
{
    out.clear();
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bool ok = read_stream(f, out);
    return fclose(f) == 0 && ok;
}

#endif
