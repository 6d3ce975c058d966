/*
 * mkdist.cpp: builds a distribution from a product tree.
 *
 *   mkdist [--verify] [--clean] [--installer PATH] PRODUCT_DIR DIST_DIR
 *
 * Reads PRODUCT_DIR/install.lst with the installer's own list readers, so
 * the distribution holds exactly what the installer will look for.  The
 * whole list and the two directories are checked before anything is
 * written: DIST_DIR must be new or empty (--clean empties it first) and
 * must not share files with PRODUCT_DIR.  Then DIST_DIR and its
 * directories are made, install.lst.gz and every listed file's .gz are
 * written through FileCompress in list order, and the installer program is
 * copied beside them.  --verify uncompresses every written file again and
 * compares it with its source.
 */
#include "installer/instfct.h"

#include "engine/engine.h"
#include "platform/crt.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/* The installer program's file name beside mkdist. */
static const std::string INSTALLER_NAME = std::string("install") + OS_PROGRAM_SUFFIX;

/* Longest path handed to the engine (its path buffers hold 260 bytes). */
constexpr size_t ENGINE_PATH_MAX = MAX_PATH_LEN - 1;

struct Record {
    std::string name;
    int mode;
};

[[noreturn]] static void refuse(const std::string &msg)
{
    fflush(stdout);
    fprintf(stderr, "mkdist: %s\n", msg.c_str());
    exit(1);
}

/* A writable copy of a path, for the routines that make it native in place. */
static std::vector<char> scratch(const std::string &path)
{
    return std::vector<char>(path.c_str(), path.c_str() + path.size() + 1);
}

/* Size of a file in bytes, -1 when it cannot be opened as a regular file. */
static long long file_size(const std::string &path)
{
    int fd = os_open(path.c_str(), O_RDONLY | O_BINARY, 0);
    if (fd == -1)
        return -1;
    os_file_info info;
    long long size = os_fstat(fd, &info) == 0 && info.kind == OS_KIND_FILE ? info.size : -1;
    os_close(fd);
    return size;
}

static std::string system_message()
{
    return strerror(errno);
}

/* Reads until buf is full or the file ends: the bytes read, or -1 on a read error. */
static int read_full(int fd, char *buf, int size)
{
    int got = 0;
    while (got < size) {
        int n = os_read(fd, buf + got, (unsigned)(size - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

/*
 * Compares the bytes of two files: 1 the same, 0 different, -1 when one
 * of them cannot be opened or read, with the path and the reason in
 * failure.  A read error never passes for equal content, also when both
 * files fail alike.
 */
static int same_content(const std::string &a, const std::string &b, std::string *failure)
{
    const std::string *paths[2] = {&a, &b};
    int fds[2];
    for (int k = 0; k < 2; k++)
        fds[k] = os_open(paths[k]->c_str(), O_RDONLY | O_BINARY, 0);
    int result = 1;
    for (int k = 0; k < 2 && result == 1; k++)
        if (fds[k] == -1) {
            *failure = "can't open " + *paths[k] + ": " + system_message();
            result = -1;
        }
    static char chunk[2][16384];
    while (result == 1) {
        int n[2];
        for (int k = 0; k < 2 && result == 1; k++) {
            n[k] = read_full(fds[k], chunk[k], (int)sizeof chunk[k]);
            if (n[k] < 0) {
                *failure = "can't read " + *paths[k] + ": " + system_message();
                result = -1;
            }
        }
        if (result != 1)
            break;
        if (n[0] != n[1] || memcmp(chunk[0], chunk[1], (size_t)n[0]) != 0)
            result = 0;
        if (n[0] == 0)
            break;
    }
    for (int fd : fds)
        if (fd != -1)
            os_close(fd);
    return result;
}

static void remove_file(const std::string &path)
{
    os_remove(path.c_str());
}

/*
 * Copies src to dst with file I/O, keeping the permission bits where the
 * system has them.  Blanks and every other character are plain bytes
 * here.  The same file under two names is refused before dst is opened,
 * since opening it would empty the source.
 */
static void copy_file(const std::string &src, const std::string &dst)
{
    int in = os_open(src.c_str(), O_RDONLY | O_BINARY, 0);
    if (in == -1)
        refuse("can't open " + src + ": " + system_message());
    os_file_info from, to;
    if (os_fstat(in, &from) != 0 || from.kind != OS_KIND_FILE)
        refuse("not a regular file: " + src);
    if (os_stat(dst.c_str(), &to) == 0 && os_same_file(from, to))
        refuse(src + " and " + dst + " are the same file");
    int out = os_open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | OS_NOFOLLOW,
                      from.mode ? from.mode : OS_PERM_RW);
    if (out == -1)
        refuse("can't create " + dst + ": " + system_message());
    static char chunk[65536];
    for (;;) {
        int n = os_read(in, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0)
            refuse("can't read " + src + ": " + system_message());
        for (int done = 0; done < n;) {
            int w = os_write(out, chunk + done, (unsigned)(n - done));
            if (w <= 0) {
                if (w == 0)
                    errno = ENOSPC;
                refuse("can't write " + dst + ": " + system_message());
            }
            done += w;
        }
    }
    os_close(in);
    if (os_close(out) != 0)
        refuse("can't write " + dst + ": " + system_message());
}

/* path if it is a directory, else its nearest directory above, lexically; "." at worst. */
static std::string existing_dir(std::string path)
{
    os_file_info info;
    while (os_stat(path.c_str(), &info) != 0 || info.kind != OS_KIND_DIR) {
        size_t slash = path.find_last_of("/\\");
        if (slash == std::string::npos)
            return ".";
        path = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    }
    return path;
}

/*
 * Whether path (which need not exist yet) is dir or lies below it.  The
 * parents are followed by their ".." entries as the system resolves them,
 * so symbolic links and other spellings of a path are seen through; the
 * walk ends at the root, whose ".." is itself.
 */
static bool lies_within(const std::string &path, const os_file_info &dir)
{
    std::string p = existing_dir(path);
    os_file_info here, up;
    if (os_stat(p.c_str(), &here) != 0)
        return false;
    for (int depth = 0; depth < 256; depth++) {
        if (os_same_file(here, dir))
            return true;
        p += "/..";
        if (os_stat(p.c_str(), &up) != 0 || os_same_file(up, here))
            return false;
        here = up;
    }
    return false;
}

/* Collects the entries of a directory. */
static int add_name(const char *name, void *names)
{
    static_cast<std::vector<std::string> *>(names)->push_back(name);
    return 0;
}

static std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (os_list_dir(dir.c_str(), add_name, &names) != 0)
        refuse("can't read directory " + dir + ": " + system_message());
    return names;
}

/* Removes everything inside dir; links are removed, never followed. */
static void empty_dir(const std::string &dir)
{
    for (const std::string &name : dir_entries(dir)) {
        std::string path = dir + "/" + name;
        os_file_info info;
        if (os_lstat(path.c_str(), &info) != 0)
            refuse("can't remove " + path + ": " + system_message());
        if (info.kind == OS_KIND_DIR) {
            empty_dir(path);
            if (os_rmdir(path.c_str()) != 0)
                refuse("can't remove " + path + ": " + system_message());
        } else if (os_remove(path.c_str()) != 0) {
            refuse("can't remove " + path + ": " + system_message());
        }
    }
}

/*
 * ratio the share of in saved, as "ratio" followed by a blank and the
 * percentage with one decimal; a negative one keeps its minus sign apart
 * from the word.  Taken in 64 bits, so sizes past 2 GiB count right.
 */
static void print_ratio(long long in, long long out)
{
    long long saved = in - out;
    long long ratio = in == 0 ? 0 : saved * 1000 / in;
    if (ratio < 0)
        printf("ratio -%lld.%lld%%", -ratio / 10, -ratio % 10);
    else
        printf("ratio %2lld.%lld%%", ratio / 10, ratio % 10);
}

/* Reads every record of one letter with the installer's reader. */
static std::vector<Record> read_records(const std::string &list_path, bool dirs)
{
    FILE *list = os_fopen(list_path.c_str(), "r");
    if (!list)
        refuse("can't open " + list_path);
    std::vector<Record> records;
    char name[LIST_BUF_SIZE];
    int mode = dirs ? 0755 : 0644;
    while (dirs ? GetNextDir(list, name, LIST_BUF_SIZE, &mode)
                : GetNextFile(list, name, LIST_BUF_SIZE, &mode))
        records.push_back({name, mode});
    fclose(list);
    return records;
}

/* Whether the directory records make the directory that holds name. */
static bool parent_listed(const std::string &name, const std::vector<Record> &dirs)
{
    size_t slash = name.find_last_of("/\\");
    if (slash == std::string::npos)
        return true;
    std::string parent = name.substr(0, slash);
    for (const Record &d : dirs)
        if (d.name == parent || d.name.compare(0, parent.size() + 1, parent + "/") == 0)
            return true;
    return false;
}

/* The directory part of the running program's path, or "." */
static std::string own_dir()
{
    char *self = FindExec();
    if (!self)
        return ".";
    std::string path = self;
    free(self);
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

static std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* name with '\' as '/' and ASCII letters in lower case: Windows' view of it. */
static std::string folded(const std::string &name)
{
    std::string f = name;
    for (char &c : f) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return f;
}

/*
 * The installer composes each path in a 256-byte buffer: the default
 * destination, a separator and the name must fit in 255 characters.
 */
constexpr size_t DEFAULT_DESTINATION_CHARS = sizeof "C:\\Kovra4.3" - 1;
constexpr size_t NAME_MAX_CHARS = PATH_MAX_CHARS - DEFAULT_DESTINATION_CHARS - 1;
static_assert(NAME_MAX_CHARS == 243, "C:\\Kovra4.3, a separator and 243 characters make 255");

/* Every check on the list, before anything is written. */
static void check_list(const std::string &product, const std::string &dist,
                       const std::vector<Record> &dirs, const std::vector<Record> &files)
{
    if (files.empty())
        refuse(product + "/install.lst names no file");
    for (const Record &d : dirs) {
        if (!SafeListName(d.name.c_str()))
            refuse("install.lst names a directory outside the product tree: " + d.name);
        if (d.name.size() > NAME_MAX_CHARS)
            refuse("name too long for the installer: " + d.name);
    }
    for (size_t i = 0; i < files.size(); i++) {
        const Record &f = files[i];
        if (!SafeListName(f.name.c_str()))
            refuse("install.lst names a file outside the product tree: " + f.name);
        if (f.name.size() > NAME_MAX_CHARS)
            refuse("name too long for the installer: " + f.name);
        /* On Windows such names are one file: the later would replace the earlier. */
        for (size_t j = 0; j < i; j++)
            if (files[j].name != f.name && folded(files[j].name) == folded(f.name))
                refuse("install.lst names one file twice, in different case: " + files[j].name
                       + " and " + f.name);
        std::string src = product + "/" + f.name;
        std::string dst = dist + "/" + f.name + ".gz";
        if (src.size() > ENGINE_PATH_MAX || dst.size() > ENGINE_PATH_MAX)
            refuse("path longer than " + std::to_string(ENGINE_PATH_MAX) + " characters: "
                   + (src.size() > ENGINE_PATH_MAX ? src : dst));
        if (file_size(src) < 0)
            refuse("missing or unreadable file: " + src);
        if (!parent_listed(f.name, dirs))
            refuse("no directory record makes the directory of " + f.name);
    }
}

/*
 * The two directories must share no file: DIST_DIR inside (or the same
 * as) PRODUCT_DIR would have the .gz files written among the product's
 * files, and PRODUCT_DIR inside DIST_DIR would be emptied by --clean.
 * DIST_DIR must hold nothing yet, unless --clean empties it first (files
 * of an earlier list would stay otherwise); the installer must not lie
 * in what is emptied.
 */
static void check_dirs(const std::string &product, const std::string &dist,
                       const std::string &installer, bool clean)
{
    os_file_info prod, out;
    if (os_stat(product.c_str(), &prod) != 0)
        refuse("can't find " + product + ": " + system_message());
    if (lies_within(dist, prod))
        refuse("DIST_DIR " + dist + " lies in PRODUCT_DIR " + product);
    if (os_stat(dist.c_str(), &out) != 0)
        return;
    if (out.kind != OS_KIND_DIR)
        refuse("not a directory: " + dist);
    if (lies_within(product, out))
        refuse("PRODUCT_DIR " + product + " lies in DIST_DIR " + dist);
    if (dir_entries(dist).empty())
        return;
    if (!clean)
        refuse("DIST_DIR is not empty: " + dist + " (--clean empties it first)");
    if (lies_within(installer, out))
        refuse("the installer " + installer + " lies in DIST_DIR " + dist
               + ", which --clean would empty");
    empty_dir(dist);
}

static const char USAGE[] = "usage: mkdist [--verify] [--clean] [--installer PATH] PRODUCT_DIR DIST_DIR\n";

[[noreturn]] static void usage()
{
    fputs(USAGE, stderr);
    exit(1);
}

[[noreturn]] static void help()
{
    fputs(USAGE, stdout);
    fputs("Builds a Kovra distribution in DIST_DIR from the product tree PRODUCT_DIR:\n"
          "install.lst.gz, one .gz for every file that PRODUCT_DIR/install.lst names,\n"
          "and the installer program.\n"
          "  --verify          uncompress every written file again and compare it\n"
          "  --clean           empty DIST_DIR first (a DIST_DIR that is not empty is\n"
          "                    refused otherwise)\n"
          "  --installer PATH  the installer program to copy (default: the install\n"
          "                    program beside mkdist)\n"
          "  --help            show this text\n"
          "  --version         show the version\n",
          stdout);
    exit(0);
}

/* Uncompresses gz into a temporary file and compares it with src. */
static void verify(const std::string &gz, const std::string &src, const std::string &tmp)
{
    remove_file(tmp);
    std::vector<char> in = scratch(gz), out = scratch(tmp);
    if (compress(in.data(), out.data(), MODE_UNCOMPRESS) == ENGINE_ERROR)
        refuse("can't uncompress " + gz);
    std::string failure;
    int same = same_content(out.data(), src, &failure);
    remove_file(out.data());
    if (same < 0)
        refuse(failure);
    if (same == 0)
        refuse(gz + " does not uncompress to " + src);
}

/* What the command line asks for. */
struct Options {
    bool check = false;
    bool clean = false;
    std::string installer;
    std::string product, dist;
};

/* Reads the options; --help and --version answer and end the program here. */
static Options parse_args(int argc, char **argv)
{
    Options opt;
    std::vector<std::string> dirs_args;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0)
            help();
        if (strcmp(argv[i], "--version") == 0) {
            printf("mkdist (Kovra delivery kit) %s\n", KOVRA_VERSION);
            exit(0);
        }
        if (strcmp(argv[i], "--verify") == 0)
            opt.check = true;
        else if (strcmp(argv[i], "--clean") == 0)
            opt.clean = true;
        else if (strcmp(argv[i], "--installer") == 0 && i + 1 < argc)
            opt.installer = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            usage();
        else
            dirs_args.push_back(argv[i]);
    }
    if (dirs_args.size() != 2)
        usage();
    opt.product = dirs_args[0];
    opt.dist = dirs_args[1];
    if (opt.installer.empty())
        opt.installer = own_dir() + "/" + INSTALLER_NAME;
    return opt;
}

/* Makes DIST_DIR and every directory the list names in it. */
static void make_dist_dirs(const std::string &dist, const std::vector<Record> &dirs)
{
    std::vector<char> path = scratch(dist);
    if (!MakeComposedDir(path.data()))
        refuse("can't create directory " + dist);
    for (const Record &d : dirs) {
        path = scratch(dist + "/" + d.name);
        if (!MakeComposedDir(path.data()))
            refuse("can't create directory " + dist + "/" + d.name);
    }
}

/* Compresses each name into its .gz, reporting sizes; adds them to the totals. */
static void compress_all(const Options &opt, const std::vector<std::string> &names,
                         long long *total_in, long long *total_out)
{
    for (const std::string &name : names) {
        std::string src = opt.product + "/" + name, dst = opt.dist + "/" + name + ".gz";
        std::vector<char> s = scratch(src), d = scratch(dst);
        FileCompress(s.data(), d.data());
        long long in = file_size(src), out = file_size(dst);
        *total_in += in;
        *total_out += out;
        printf("  %s: %lld -> %lld bytes, ", name.c_str(), in, out);
        print_ratio(in, out);
        printf("\n");
        fflush(stdout);
    }
}

/* --verify: every .gz uncompresses to its source, the installer copy is whole. */
static void verify_all(const Options &opt, const std::vector<std::string> &names,
                       const std::string &installer_dst)
{
    const std::string tmp = opt.dist + "/.mkdist-verify.tmp";
    for (const std::string &name : names)
        verify(opt.dist + "/" + name + ".gz", opt.product + "/" + name, tmp);
    std::string failure;
    int same = same_content(opt.installer, installer_dst, &failure);
    if (same < 0)
        refuse(failure);
    if (same == 0)
        refuse(installer_dst + " differs from " + opt.installer);
    printf("verified %zu files and the installer\n", names.size());
}

int main(int argc, char **argv)
{
    const Options opt = parse_args(argc, argv);

    const std::string list_path = opt.product + "/install.lst";
    const std::vector<Record> dirs = read_records(list_path, true);
    const std::vector<Record> files = read_records(list_path, false);
    check_list(opt.product, opt.dist, dirs, files);
    if (file_size(opt.installer) < 0)
        refuse("missing installer program: " + opt.installer);
    const std::string installer_dst = opt.dist + "/" + base_name(opt.installer);
    check_dirs(opt.product, opt.dist, opt.installer, opt.clean);

    make_dist_dirs(opt.dist, dirs);

    /* The list first, then every file in list order. */
    std::vector<std::string> names;
    names.push_back("install.lst");
    for (const Record &f : files)
        names.push_back(f.name);
    long long total_in = 0, total_out = 0;
    compress_all(opt, names, &total_in, &total_out);

    copy_file(opt.installer, installer_dst);

    if (opt.check)
        verify_all(opt, names, installer_dst);

    printf("%zu files, %lld bytes in, %lld bytes out, ", names.size(), total_in, total_out);
    print_ratio(total_in, total_out);
    printf("; installer %s\n", base_name(opt.installer).c_str());
    return 0;
}
