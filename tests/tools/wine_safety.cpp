/*
 * wine_safety.cpp: the Windows side of the refusals, run under Wine (or
 * Windows): the same file under two names (a hard link included) by
 * volume serial number and file index, a folder as destination, a
 * symbolic link (a reparse point) as destination, and FileCopy's refusal
 * of what the command processor would interpret.  Prints one line per
 * check; exit status 0 when all hold.
 *
 *   wine_safety.exe SCRATCH_DIR   (a directory it may fill, e.g. C:\t)
 */
#include "engine/engine.h"
#include "installer/instfct.h"
#include "platform/crt.h"
#include "tests/support/read_stream.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int failures = 0;

static void check(bool ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        failures++;
}

/* Writes a fixture; a fixture that cannot be written ends the run. */
static void put(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(content.data(), 1, content.size(), f) == content.size();
    if (!f || fclose(f) != 0 || !ok) {
        fprintf(stderr, "wine_safety: cannot write %s\n", path.c_str());
        exit(2);
    }
}

/* The whole file; empty if it cannot be read. */
static std::string get(const std::string &path)
{
    std::string s;
    if (!read_path(path.c_str(), s))
        s.clear();
    return s;
}

static bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: wine_safety.exe SCRATCH_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string p = dir + "\\p.txt", gz = dir + "\\p.txt.gz";
    std::string content;
    for (int i = 0; i < 3000; i++)
        content += "line " + std::to_string(i) + "\r\n";
    put(p, content);
    DeleteFileA(gz.c_str());
    check(compress(p.c_str(), gz.c_str(), 0) == 0, "compress p.txt into p.txt.gz");

    check(compress(p.c_str(), p.c_str(), 0) == 1 && get(p) == content,
          "same path, compressing: refused, source kept");
    const std::string upper = dir + "\\P.TXT";
    check(compress(p.c_str(), upper.c_str(), 0) == 1 && get(p) == content,
          "same file in other case: refused, source kept");
    const std::string hard = dir + "\\hard.txt";
    DeleteFileA(hard.c_str());
    if (CreateHardLinkA(hard.c_str(), p.c_str(), nullptr))
        check(compress(p.c_str(), hard.c_str(), 0) == 1 && get(p) == content,
              "hard link, compressing: refused, source kept");
    else
        printf("skip hard link: CreateHardLinkA failed (%lu)\n", GetLastError());
    const std::string packed = get(gz);
    check(compress(gz.c_str(), gz.c_str(), 1) == 1 && get(gz) == packed,
          "same path, uncompressing: refused, source kept");

    const std::string folder = dir + "\\folder";
    CreateDirectoryA(folder.c_str(), nullptr);
    check(compress(p.c_str(), folder.c_str(), 0) == 1, "a folder as destination is refused");

    const std::string target = dir + "\\target.txt", link = dir + "\\link.txt";
    put(target, "not the engine's");
    DeleteFileA(link.c_str());
    /* Wine may report success without making a reparse point: only a
     * link that the system shows as one is a test. */
    bool made = CreateSymbolicLinkA(link.c_str(), target.c_str(), 0);
    DWORD attr = GetFileAttributesA(link.c_str());
    if (made && attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
        os_file_info info;
        check(os_lstat(link.c_str(), &info) == 0 && info.kind == OS_KIND_LINK,
              "a symbolic link is a reparse point to os_lstat");
        check(compress(p.c_str(), link.c_str(), 0) == 1 && get(target) == "not the engine's",
              "a symbolic link as destination is refused, its target kept");
    } else {
        printf("skip symbolic link: this system made no reparse point\n");
        DeleteFileA(link.c_str());
    }

    const std::string marker = dir + "\\marker.txt";
    DeleteFileA(marker.c_str());
    std::string src = p, dst = dir + "\\r&d.txt", odd = dir + "\\x&echo made>" + marker;
    std::string caret = dir + "\\a^b.txt", blank = dir + "\\a b.txt";
    for (std::string *d : {&dst, &odd, &caret, &blank}) {
        std::string s = src;
        std::string label = "FileCopy refuses " + *d;
        check(FileCopy(&s[0], &(*d)[0]) != 0 && !exists(*d), label.c_str());
    }
    check(!exists(marker), "no command was run");
    std::string plain_src = p, plain_dst = dir + "\\copy.txt";
    DeleteFileA(plain_dst.c_str());
    check(FileCopy(&plain_src[0], &plain_dst[0]) == 0 && get(plain_dst) == content,
          "FileCopy still copies plain paths");

    printf("%d failed\n", failures);
    return failures ? 1 : 0;
}
