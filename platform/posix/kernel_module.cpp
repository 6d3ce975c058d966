/*
 * kernel_module.cpp: the running executable as a module, on a POSIX host:
 * its handle and its file name.
 */
#include "win_kernel.h"

#include <cstring>
#include <limits.h>
#include <unistd.h>

DWORD GetModuleFileNameA(HMODULE module, LPSTR filename, DWORD size)
{
    if (module != nullptr || size == 0)
        return 0;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    size_t len = (size_t)n;
    if (len >= size) {
        memcpy(filename, path, size - 1);
        filename[size - 1] = '\0';
        return size;
    }
    memcpy(filename, path, len + 1);
    return (DWORD)len;
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    /* Any non-null value names the executable; there are no other modules. */
    static char self;
    return name ? nullptr : reinterpret_cast<HMODULE>(&self);
}
