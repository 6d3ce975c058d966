/*
 * crt_posix.cpp: the runtime-library services of crt.h on a POSIX host.
 *
 * Each routine maps its native path to a host path (os_host_path) and
 * calls the POSIX function of the same meaning.
 */
#include "../crt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

/* The user's home: $HOME, else the password database's entry. */
static const char *home_dir()
{
    // An empty $HOME counts as unset, and when the password database gives no directory either,
    // drives are placed under /tmp.
    const char *home = getenv("HOME");
    if (home && *home)
        return home;
    const struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

/* Creates dir and its parents; existing ones are passed over. */
static void make_dirs(char *dir)
{
    // Starting one byte in keeps a leading '/' from cutting the path to an empty string; each
    // later '/' briefly ends the string so that every ancestor is made in turn, and mkdir failures
    // such as EEXIST are ignored.
    for (char *p = dir + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        mkdir(dir, 0755);
        *p = '/';
    }
    // The last mkdir makes the full directory itself, which ends without a '/'.
    mkdir(dir, 0755);
}

char *os_host_path(const char *native, char *out, size_t size, bool create_drive)
{
    size_t n = 0;
    const char *rest = native;
    // A drive is an ASCII letter followed by ':', as in "C:\a".
    bool drive = ((native[0] >= 'A' && native[0] <= 'Z') || (native[0] >= 'a' && native[0] <= 'z'))
                 && native[1] == ':';
    if (drive) {
        // Setting bit 0x20 lowers an ASCII capital, so "C:" and "c:" both map to drive_c.
        char letter = (char)(native[0] | 0x20);
        int len = snprintf(out, size, "%s/.kovra/drive_%c", home_dir(), letter);
        // snprintf returns the length it would have written, so len >= size means the text was
        // cut.
        if (len < 0 || (size_t)len >= size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        // Only the drive's own directory is made here, before the rest is appended; the path's own
        // directories are never created.
        if (create_drive)
            make_dirs(out);
        n = (size_t)len;
        rest = native + 2;
        /* "C:" and "C:x" both name places under the drive's root. */
        if (*rest != '\\' && *rest != '/') {
            // One byte is kept for the terminator written at the end.
            if (n + 1 >= size) {
                errno = ENAMETOOLONG;
                return nullptr;
            }
            out[n++] = '/';
        }
    }
    // Example with HOME=/home/u: "C:\a\b" gives "/home/u/.kovra/drive_c/a/b", "C:x" gives
    // "/home/u/.kovra/drive_c/x", and "a\b" gives "a/b".
    for (; *rest; rest++) {
        // The test leaves room for the terminator, so at most size - 1 characters are written.
        if (n + 1 >= size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        out[n++] = *rest == '\\' ? '/' : *rest;
    }
    out[n] = '\0';
    return out;
}

/* Host paths may be longer than native ones by the drive's directory. */
enum { HOST_PATH_MAX = 4096 };

/*
 * The host path of native into the caller's buffer: 0, or -1 (errno
 * ENAMETOOLONG) when it does not fit.  create makes a drive's directory.
 */
static inline int host_path(const char *native, char (&host)[HOST_PATH_MAX], bool create)
{
    // The array reference makes sizeof host equal HOST_PATH_MAX.
    return os_host_path(native, host, sizeof host, create) ? 0 : -1;
}

int os_open(const char *path, int flags, int perm)
{
    char host[HOST_PATH_MAX];
    // Only a call with O_CREAT makes the drive's directory, so a new file can be created on a
    // drive not yet used.
    if (host_path(path, host, (flags & O_CREAT) != 0) != 0)
        return -1;
    return open(host, flags, perm);
}

int os_read(int fd, void *buf, unsigned count)
{
    return (int)read(fd, buf, count);
}

int os_write(int fd, const void *buf, unsigned count)
{
    return (int)write(fd, buf, count);
}

int os_close(int fd)
{
    return close(fd);
}

int os_access(const char *path, int mode)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    // OS_EXISTS (0) maps to F_OK alone; a mode of 6 asks for W_OK | R_OK.
    int how = F_OK;
    if (mode & OS_WRITE)
        how |= W_OK;
    if (mode & OS_READ)
        how |= R_OK;
    return access(host, how);
}

int os_mkdir(const char *path)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, true) != 0)
        return -1;
    // The 0777 is reduced by the umask.
    return mkdir(host, 0777);
}

int os_chmod(const char *path, int mode)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    // Masking with 07777 keeps the permission bits together with setuid, setgid and sticky; 0755
    // makes a program executable.
    return chmod(host, (mode_t)(mode & 07777));
}

static void fill_info(const struct stat &st, os_file_info *info)
{
    // OS_KIND_LINK can arise only through lstat, because stat and fstat follow links.
    if (S_ISREG(st.st_mode))
        info->kind = OS_KIND_FILE;
    else if (S_ISDIR(st.st_mode))
        info->kind = OS_KIND_DIR;
    else if (S_ISLNK(st.st_mode))
        info->kind = OS_KIND_LINK;
    else
        info->kind = OS_KIND_OTHER;
    info->volume = (unsigned long long)st.st_dev;
    info->index = (unsigned long long)st.st_ino;
    info->size = (long long)st.st_size;
    info->mode = (int)(st.st_mode & 07777);
}

int os_lstat(const char *path, os_file_info *info)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    struct stat st;
    if (lstat(host, &st) != 0)
        return -1;
    fill_info(st, info);
    return 0;
}

int os_stat(const char *path, os_file_info *info)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    struct stat st;
    if (stat(host, &st) != 0)
        return -1;
    fill_info(st, info);
    return 0;
}

int os_fstat(int fd, os_file_info *info)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    fill_info(st, info);
    return 0;
}

bool os_same_file(const os_file_info &a, const os_file_info &b)
{
    // Only the identity pair is compared; kind, size and mode are ignored.
    return a.volume == b.volume && a.index == b.index;
}

int os_remove(const char *path)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    return unlink(host);
}

int os_rmdir(const char *path)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    return rmdir(host);
}

int os_list_dir(const char *path, int (*each)(const char *name, void *ctx), void *ctx)
{
    char host[HOST_PATH_MAX];
    if (host_path(path, host, false) != 0)
        return -1;
    DIR *dir = opendir(host);
    if (!dir)
        return -1;
    int result = 0;
    // errno is cleared before each readdir so that a null return with errno set means an error,
    // and with errno 0 the end.
    errno = 0;
    while (const struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if ((result = each(e->d_name, ctx)) != 0)
            break;
        errno = 0;
    }
    // A non-zero value from each is returned unchanged; only a listing that ends on an error
    // becomes -1.
    if (result == 0 && errno != 0)
        result = -1;
    // errno is saved because closedir could change it, and the caller needs the listing's error.
    int saved = errno;
    closedir(dir);
    errno = saved;
    return result;
}

FILE *os_fopen(const char *path, const char *mode)
{
    char host[HOST_PATH_MAX];
    // Write and append modes make the drive's directory; "r+" does not.
    if (host_path(path, host, strchr(mode, 'w') || strchr(mode, 'a')) != 0)
        return nullptr;
    return fopen(host, mode);
}

/* Copies src to dst (both native); 0 on success, 1 on failure. */
static int copy_file(const char *src, const char *dst)
{
    int in = os_open(src, O_RDONLY, 0);
    if (in < 0) {
        perror(src);
        return 1;
    }
    struct stat st;
    // The source's 0777 bits, or 0644 when fstat fails, apply only when dst is newly created, and
    // the umask still reduces them.
    int perm = fstat(in, &st) == 0 ? (int)(st.st_mode & 0777) : 0644;
    int out = os_open(dst, O_WRONLY | O_CREAT | O_TRUNC, perm);
    if (out < 0) {
        perror(dst);
        close(in);
        return 1;
    }
    char chunk[65536];
    int status = 0;
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            perror(src);
            status = 1;
            break;
        }
        // write may take fewer bytes than asked, so it is repeated until the chunk is done.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, chunk + done, (size_t)(n - done));
            if (w < 0) {
                perror(dst);
                status = 1;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop; this one leaves the outer loop.
        if (status)
            break;
    }
    close(in);
    // close can report a deferred write error, which is printed only if nothing failed before, so
    // one failure gives one message.
    if (close(out) != 0 && status == 0) {
        perror(dst);
        status = 1;
    }
    return status;
}

int os_system(const char *command)
{
    if (!command)
        return 1; /* a command processor is available */
    /* Split into words at blanks, as the command processor does. */
    char line[1024];
    // The copy needs one more byte for the terminator.
    if (strlen(command) >= sizeof line) {
        fprintf(stderr, "The command line is too long.\n");
        return 1;
    }
    strcpy(line, command);
    char *words[4];
    int count = 0;
    // At most four words are kept, so "copy a b c" gives a count of 4 and fails the three-word
    // check below.
    for (char *p = strtok(line, " \t"); p; p = strtok(nullptr, " \t")) {
        if (count == 4)
            break;
        words[count++] = p;
    }
    // A blank command succeeds without doing anything.
    if (count == 0)
        return 0;
    if (strcmp(words[0], "copy") != 0) {
        fprintf(stderr, "'%s' is not recognized as a command.\n", words[0]);
        return 1;
    }
    if (count != 3) {
        fprintf(stderr, "The syntax of the command is incorrect.\n");
        return 1;
    }
    return copy_file(words[1], words[2]);
}
