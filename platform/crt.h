/*
 * crt.h: the runtime-library services that the engine, the installer, the
 * tools and the launcher use, on native paths.
 *
 * A native path is the product's own form of a path: separators may be
 * '\' or '/', and it may start with a drive such as "C:".  On Windows the
 * routines pass straight through to the runtime library.  On POSIX hosts
 * every '\' becomes '/', and a drive prefix "X:" maps to the per-user
 * directory $HOME/.kovra/drive_x, created on demand (in the manner of
 * Wine's drive_c); other paths, absolute or relative, pass unchanged.
 */
#ifndef KOVRA_PLATFORM_CRT_H
#define KOVRA_PLATFORM_CRT_H

#include <cstddef>
#include <cstdio>
#include <fcntl.h>

#ifndef O_BINARY
#define O_BINARY 0 /* POSIX makes no text/binary difference */
#endif

/*
 * Permission of files that the engine creates.  POSIX: read and write for
 * everyone, less what the umask takes away, as POSIX programs create files
 * (a distribution that root builds stays readable by the users who install
 * from it).  Windows: the runtime's read and write permission.
 */
#ifdef _WIN32
#include <sys/stat.h>
constexpr int OS_PERM_RW = S_IREAD | S_IWRITE;
#else
constexpr int OS_PERM_RW = 0666;
#endif

/*
 * Flag of os_open: fail (errno ELOOP) when the path itself is a symbolic
 * link, or on Windows any reparse point (symbolic link or junction),
 * instead of opening what it points to.
 */
#ifdef _WIN32
constexpr int OS_NOFOLLOW = 0x01000000; /* a bit the runtime's _open does not use */
#else
constexpr int OS_NOFOLLOW = O_NOFOLLOW;
#endif

/* The ending of a program's file name: ".exe" on Windows, none on POSIX. */
#ifdef _WIN32
constexpr char OS_PROGRAM_SUFFIX[] = ".exe";
#else
constexpr char OS_PROGRAM_SUFFIX[] = "";
#endif

/* Modes of os_access. */
constexpr int OS_EXISTS = 0;
constexpr int OS_WRITE = 2;
constexpr int OS_READ = 4;

int os_open(const char *path, int flags, int perm);
int os_read(int fd, void *buf, unsigned count);
int os_write(int fd, const void *buf, unsigned count);
int os_close(int fd);
/* 0 when the path exists and allows mode (OS_EXISTS, OS_WRITE, OS_READ), else -1. */
int os_access(const char *path, int mode);
/* Creates one directory; 0 on success, -1 (errno set) otherwise. */
int os_mkdir(const char *path);
/*
 * Sets the access mode.  POSIX applies the permission bits as given (755
 * makes a program executable); Windows keeps the runtime's meaning, where
 * only the owner-write bit (octal 200) counts and its absence makes the
 * file read-only.
 */
int os_chmod(const char *path, int mode);
FILE *os_fopen(const char *path, const char *mode);
/*
 * Runs a command of the command processor and returns its exit status,
 * or -1 when no command processor can be run.  The POSIX backend carries
 * out only "copy SRC DST" (two words, no quoting, as the Windows command
 * processor splits them): 0 when the file was copied, 1 otherwise.
 */
int os_system(const char *command);

/* Kinds of os_file_info. */
constexpr int OS_KIND_FILE = 1;  /* a regular file */
constexpr int OS_KIND_DIR = 2;   /* a directory */
constexpr int OS_KIND_LINK = 3;  /* a symbolic link, or on Windows a reparse point */
constexpr int OS_KIND_OTHER = 4; /* a device, pipe or socket */

/*
 * What a path or an open file is.  volume and index together name one
 * file of the system: the device and inode number on POSIX, the volume
 * serial number and file index on Windows, so two paths (hard links
 * included) with the same pair are the same file.
 */
struct os_file_info {
    int kind;
    unsigned long long volume;
    unsigned long long index;
    long long size; /* bytes, for a regular file */
    int mode;       /* POSIX permission bits; 0 on Windows */
};

/* Fills info for path without following it when it is a link; 0, or -1 (errno set). */
int os_lstat(const char *path, os_file_info *info);
/* The same, following links to what they point to. */
int os_stat(const char *path, os_file_info *info);
/* The same for an open descriptor. */
int os_fstat(int fd, os_file_info *info);
/* Whether two infos name the same file. */
bool os_same_file(const os_file_info &a, const os_file_info &b);
/* Removes a file, or a link itself (never what it points to); 0 or -1. */
int os_remove(const char *path);
/* Removes an empty directory; 0 or -1. */
int os_rmdir(const char *path);
/*
 * Calls each with every entry name of the directory path ("." and ".."
 * left out) until it returns non-zero.  0 when the whole directory was
 * listed, -1 (errno set) when it could not be read, or what each returned.
 */
int os_list_dir(const char *path, int (*each)(const char *name, void *ctx), void *ctx);

#ifndef _WIN32
/* The Windows runtime's name for strdup, which the launcher's code uses. */
#include <cstring>
inline char *_strdup(const char *text) { return strdup(text); }

/* The Windows runtime's strlwr, of the engine's utilities: every 'A' to
 * 'Z' becomes its lower-case letter, in place; returns s. */
inline char *strlwr(char *s)
{
    for (char *t = s; *t; t++)
        if (*t >= 'A' && *t <= 'Z')
            *t = (char)(*t - 'A' + 'a');
    return s;
}

/*
 * The host path for a native path, written into out (size bytes).
 * Returns out, or nullptr (errno ENAMETOOLONG) if it does not fit.
 * create_drive makes the drive's directory exist first.
 */
char *os_host_path(const char *native, char *out, size_t size, bool create_drive);
#endif

#endif
