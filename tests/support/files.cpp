/* files.cpp: whole-file reads and writes for tests. */
#include "files.h"

#include "read_stream.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

/* A file that cannot be read whole reads as empty. */
template <class Data> static Data whole_file(const std::string &path)
{
    Data data;
    // A failed read clears whatever was read, so a callers sees an unreadable file exactly as an
    // empty one.
    if (!read_path(path.c_str(), data))
        data.clear();
    return data;
}

std::string read_file(const std::string &path)
{
    return whole_file<std::string>(path);
}

Bytes read_bytes(const std::string &path)
{
    return whole_file<Bytes>(path);
}

bool make_dirs(const std::string &path)
{
    if (path.empty())
        return true;
    // The search starts at index 1 so a leading "/" yields no empty prefix; for "a/b/c" it makes
    // "a", "a/b" and then "a/b/c", and prefixes that exist already pass.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

static bool write_whole(const std::string &path, const void *data, size_t size)
{
    size_t slash = path.rfind('/');
    // Parent directories come first; slash > 0 leaves a path under "/" alone, and a failure here
    // shows up as fopen failing.
    if (slash != std::string::npos && slash > 0)
        make_dirs(path.substr(0, slash));
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty write skips fwrite, and the fclose result counts too, since buffered data may fail
    // to reach the file only there.
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool write_file(const std::string &path, const std::string &data)
{
    return write_whole(path, data.data(), data.size());
}

bool write_file(const std::string &path, const Bytes &data)
{
    return write_whole(path, data.data(), data.size());
}

bool copy_file(const std::string &from, const std::string &to, int mode)
{
    // Opening the source first makes a missing source fail before write_file would create an empty
    // destination.
    FILE *f = fopen(from.c_str(), "rb");
    if (!f)
        return false;
    fclose(f);
    return write_file(to, read_file(from)) && chmod(to.c_str(), (mode_t)mode) == 0;
}

bool copy_tree(const std::string &from, const std::string &to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return false;
    // lstat does not follow a symlink, so a link is copied as a file through copy_file, which
    // reads its target.
    if (!S_ISDIR(st.st_mode))
        return copy_file(from, to, (int)(st.st_mode & 07777));
    DIR *d = opendir(from.c_str());
    if (!d || !make_dirs(to)) {
        if (d)
            closedir(d);
        return false;
    }
    bool ok = true;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            ok = copy_tree(from + "/" + name, to + "/" + name) && ok;
    }
    closedir(d);
    // The directory's own mode is set last, after its contents, so a read-only mode cannot block
    // the copying into it.
    return chmod(to.c_str(), st.st_mode & 07777) == 0 && ok;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int mode_of(const std::string &path)
{
    struct stat st;
    // -1 stands for a path that cannot be stat'ed.
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

Bytes to_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}
