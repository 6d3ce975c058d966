/*
 * crt_windows.cpp: the services of crt.h, passed straight to the Windows
 * runtime, and the few that the runtime lacks (file identity, reparse
 * points, directory listing) through the kernel's file API.
 */
#include "../crt.h"

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

/* Whether path is a reparse point: a symbolic link or a junction. */
static bool is_reparse_point(const char *path)
{
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

int os_open(const char *path, int flags, int perm)
{
    /* The runtime has no no-follow open: a reparse point is refused before
     * the open instead. */
    if ((flags & OS_NOFOLLOW) && is_reparse_point(path)) {
        errno = ELOOP;
        return -1;
    }
    return _open(path, flags & ~OS_NOFOLLOW, perm);
}
int os_read(int fd, void *buf, unsigned count) { return _read(fd, buf, count); }
int os_write(int fd, const void *buf, unsigned count) { return _write(fd, buf, count); }
int os_close(int fd) { return _close(fd); }
int os_access(const char *path, int mode) { return _access(path, mode); }
int os_mkdir(const char *path) { return _mkdir(path); }
int os_chmod(const char *path, int mode) { return _chmod(path, mode); }
FILE *os_fopen(const char *path, const char *mode) { return fopen(path, mode); }
int os_system(const char *command) { return system(command); }

static int set_errno_from_last_error()
{
    DWORD e = GetLastError();
    errno = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ENOENT : EACCES;
    return -1;
}

/* Fills info from an open handle: identity, kind and size. */
static int info_of_handle(HANDLE h, os_file_info *info)
{
    memset(info, 0, sizeof *info);
    DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        info->kind = OS_KIND_OTHER;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi))
        return set_errno_from_last_error();
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        info->kind = OS_KIND_LINK;
    else if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        info->kind = OS_KIND_DIR;
    else
        info->kind = OS_KIND_FILE;
    info->volume = fi.dwVolumeSerialNumber;
    info->index = ((unsigned long long)fi.nFileIndexHigh << 32) | fi.nFileIndexLow;
    info->size = (long long)(((unsigned long long)fi.nFileSizeHigh << 32) | fi.nFileSizeLow);
    return 0;
}

/* Opens path for its attributes only; follow: pass through reparse points. */
static int info_of_path(const char *path, os_file_info *info, bool follow)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return set_errno_from_last_error();
    int r = info_of_handle(h, info);
    CloseHandle(h);
    return r;
}

int os_lstat(const char *path, os_file_info *info) { return info_of_path(path, info, false); }
int os_stat(const char *path, os_file_info *info) { return info_of_path(path, info, true); }

int os_fstat(int fd, os_file_info *info)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return info_of_handle(h, info);
}

bool os_same_file(const os_file_info &a, const os_file_info &b)
{
    return a.kind != OS_KIND_OTHER && b.kind != OS_KIND_OTHER && a.volume == b.volume
           && a.index == b.index;
}

int os_remove(const char *path)
{
    /* A junction or a link to a directory is removed as a directory, which
     * takes the link away and leaves its target alone. */
    DWORD attr = GetFileAttributesA(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT)
        && (attr & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryA(path) ? 0 : set_errno_from_last_error();
    return _unlink(path);
}

int os_rmdir(const char *path) { return _rmdir(path); }

int os_list_dir(const char *path, int (*each)(const char *name, void *ctx), void *ctx)
{
    char pattern[MAX_PATH + 2];
    int n = snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (n < 0 || n >= (int)sizeof pattern) {
        errno = ENAMETOOLONG;
        return -1;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : set_errno_from_last_error();
    int result = 0;
    do {
        if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0)
            continue;
        if ((result = each(fd.cFileName, ctx)) != 0)
            break;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return result;
}
