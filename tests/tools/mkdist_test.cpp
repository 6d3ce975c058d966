/*
 * mkdist_test.cpp: mkdist as a command-line tool, end to end: its help and
 * version, the places it refuses to write, the lists it refuses to pack,
 * the installer copy, its report, and what it does when reading or writing
 * fails (through the fault injector); then its distributions installed by
 * the real installer, the build's staged product among them, and the
 * staging of a Windows product tree.
 */
#include "run_util.h"

namespace {

/* A small product tree, to be packed into dist/ (which does not exist yet). */
class MkdistTest : public DistTreeTest {
protected:
    // Exercises the mkdist executable from outside: each test runs it as a child process and
    // judges it only by exit status, standard output, standard error and the files left on disk.
    // MkdistTest builds a three-record product tree in SetUp, and its mkdist helper runs the tool
    // with optional extra environment; fault_env supplies that environment to drive read and write
    // failures. product_state snapshots the tree so refusals can be shown to leave it untouched.
    // MkdistThenInstall runs the tool through run_mkdist, then runs the installer it copied with
    // scripted answers, and compares what lands under drive('c')/Kovra4.3 with the source tree.
    void SetUp() override
    {
        // The base fixture's setup runs first so that its state is in place before anything is
        // written under product.
        DistTreeTest::SetUp();
        // A title line, then D records for directories and F records for files, each with an octal
        // mode, all with CRLF line ends; with install.lst itself this makes the three files that a
        // verifying run reports.
        ASSERT_TRUE(write_file(product + "/install.lst",
                   "Kovra\r\nD \"bin\" \"755\"\r\nF \"bin/kohelp\" \"755\"\r\nF \"a.txt\" \"644\"\r\n"));
        ASSERT_TRUE(write_file(product + "/bin/kohelp", std::string(3000, 'k')));
        // Eleven bytes, the size that RatiosAndSizes reckons with.
        ASSERT_TRUE(write_file(product + "/a.txt", "the a file\n"));
    }

    RunResult mkdist(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = {KV_MKDIST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        // Empty standard input, home passed through, and a limit of 60 that the disabled
        // large-file test raises to 900 for its longer run.
        return run(argv, "", home, false, 60, env);
    }

    /* The product tree's files, to see that nothing in it changed. */
    std::string product_state() const
    {
        // Joined with "|" so a change to any one of the three files changes the whole string.
        return read_file(product + "/install.lst") + "|" + read_file(product + "/bin/kohelp") + "|"
               + read_file(product + "/a.txt");
    }
};

// Help output must begin with this line, and every argument error prints exactly this line and
// nothing else.
const std::string kUsage =
    "usage: mkdist [--verify] [--clean] [--installer PATH] PRODUCT_DIR DIST_DIR\n";

TEST_F(MkdistTest, HelpAndVersionGoToStandardOutput)
{
    RunResult r = mkdist({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind from position 0 can only match at the start, so this checks that the output begins
    // with the usage line.
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--clean"), std::string::npos);
    EXPECT_EQ(r.err, "");

    r = mkdist({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "mkdist (Kovra delivery kit) 4.3\n");
    EXPECT_EQ(r.err, "");

    // An unknown option, one operand instead of two, and --installer with no path after it: each
    // fails with status 1 and usage on standard error only.
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--nonsense", product, dist}, {product}, {"--installer"}}) {
        r = mkdist(bad);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsage);
    }
    EXPECT_FALSE(file_exists(dist));
}

TEST_F(MkdistTest, ProductAndDistMustNotOverlap)
{
    // The alias is a link to product; the cases below show overlap is judged through links, not by
    // comparing path text.
    symlink(product.c_str(), (tmp.path + "/alias").c_str());
    const std::string before = product_state();
    // Equal paths, a child, a deep child that does not yet exist, a link to product, product
    // reached through the link with a trailing "/./", and product lying inside DIST_DIR; each
    // message repeats the paths as they were given.
    const struct {
        std::string prod, out, err;
    } cases[] = {
        {product, product, "mkdist: DIST_DIR " + product + " lies in PRODUCT_DIR " + product + "\n"},
        {product, product + "/dist",
         "mkdist: DIST_DIR " + product + "/dist lies in PRODUCT_DIR " + product + "\n"},
        {product, product + "/bin/new/deeper",
         "mkdist: DIST_DIR " + product + "/bin/new/deeper lies in PRODUCT_DIR " + product + "\n"},
        {product, tmp.path + "/alias",
         "mkdist: DIST_DIR " + tmp.path + "/alias lies in PRODUCT_DIR " + product + "\n"},
        {tmp.path + "/alias", product + "/./",
         "mkdist: DIST_DIR " + product + "/./ lies in PRODUCT_DIR " + tmp.path + "/alias\n"},
        {product, tmp.path,
         "mkdist: PRODUCT_DIR " + product + " lies in DIST_DIR " + tmp.path + "\n"},
    };
    for (const auto &c : cases) {
        // --clean is passed so that the refusal must come from the overlap check, and so no
        // cleaning may happen before it.
        RunResult r = mkdist({"--clean", c.prod, c.out});
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(product_state(), before);
        // A .gz beside a.txt or a new dist or bin/new directory would mean mkdist had written into
        // the product tree.
        EXPECT_FALSE(file_exists(product + "/a.txt.gz"));
        EXPECT_FALSE(file_exists(product + "/dist"));
        EXPECT_FALSE(file_exists(product + "/bin/new"));
    }
}

TEST_F(MkdistTest, NonEmptyDistIsRefusedUnlessCleaned)
{
    write_file(dist + "/old/stale.txt.gz", "from an earlier list");
    write_file(tmp.path + "/outside/keep.txt", "not mkdist's");
    // dist now holds a stale file in a subdirectory and a link to a directory outside it.
    symlink((tmp.path + "/outside").c_str(), (dist + "/link").c_str());

    RunResult r = mkdist({product, dist});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdist: DIST_DIR is not empty: " + dist + " (--clean empties it first)\n");
    EXPECT_TRUE(file_exists(dist + "/old/stale.txt.gz"));
    EXPECT_FALSE(file_exists(dist + "/a.txt.gz"));

    r = mkdist({"--clean", "--verify", product, dist});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(dist + "/old"));
    EXPECT_FALSE(file_exists(dist + "/link"));
    // Cleaning removed the link itself without descending into what it points to.
    EXPECT_EQ(read_file(tmp.path + "/outside/keep.txt"), "not mkdist's") << "links are not followed";
    EXPECT_TRUE(file_exists(dist + "/a.txt.gz"));
    // Without --installer the copy is named install and is byte for byte KV_INSTALL_EXE.
    EXPECT_TRUE(read_file(dist + "/install") == read_file(KV_INSTALL_EXE));

    /* An empty directory is as good as a new one. */
    ASSERT_TRUE(remove_tree(dist));
    ASSERT_TRUE(make_dirs(dist));
    // A directory that exists but is empty is accepted without --clean.
    EXPECT_EQ(mkdist({product, dist}).status, 0);
    write_file(tmp.path + "/plain", "x");
    r = mkdist({product, tmp.path + "/plain"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdist: not a directory: " + tmp.path + "/plain\n");
}

TEST_F(MkdistTest, InstallerIsCopiedWithFileIo)
{
    /* Blanks and the command processor's special characters are plain bytes. */
    const std::string odd = tmp.path + "/r&d (x86) 100%/in^st \"a\" ll";
    // The explicit length of 14 keeps the bytes after the embedded NUL: M, Z, NUL, 0x01, a blank
    // and "installer".
    write_file(odd, std::string("MZ\0\x01 installer", 14));
    chmod(odd.c_str(), 0755);
    RunResult r = mkdist({"--verify", "--installer", odd, product, dist});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dist + "/in^st \"a\" ll"), read_file(odd));
    // Masking with 0111 checks that all three execute bits survived the copy.
    EXPECT_EQ(mode_of(dist + "/in^st \"a\" ll") & 0111, 0111) << "a program stays runnable";
    EXPECT_NE(r.out.find("; installer in^st \"a\" ll\n"), std::string::npos) << r.out;
}

TEST_F(MkdistTest, InstallerInsideTheDistIsNeverEmptied)
{
    // A first run puts install into dist, so the second run can name a file inside the directory
    // that --clean would empty.
    ASSERT_EQ(mkdist({product, dist}).status, 0);
    const std::string installer = read_file(dist + "/install");
    ASSERT_GT(installer.size(), 0u);
    RunResult r = mkdist({"--verify", "--clean", "--installer", dist + "/install", product, dist});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdist: the installer " + dist + "/install lies in DIST_DIR " + dist
                         + ", which --clean would empty\n");
    // The refusal comes before any cleaning, so the earlier copy is still intact.
    EXPECT_TRUE(read_file(dist + "/install") == installer);
}

TEST_F(MkdistTest, ListsTheInstallerCannotInstallAreRefused)
{
    /* C:\Kovra4.3 + '\' + name must fit 255 characters: names up to 243. */
    const std::string fits(243, 'f'), too_long(244, 'g');
    write_file(product + "/" + fits.substr(0, 200), "x");
    const struct {
        std::string list, err;
    } cases[] = {
        {"t\nD \"bin\" \"755\"\nF \"bin/kohelp\" \"755\"\nF \"bin/KoHelp\" \"755\"\n",
         "mkdist: install.lst names one file twice, in different case: bin/kohelp and bin/KoHelp\n"},
        {"t\nD \"bin\" \"755\"\nF \"a.txt\" \"644\"\nF \"bin/kohelp\" \"755\"\nF \"A.TXT\" \"644\"\n",
         "mkdist: install.lst names one file twice, in different case: a.txt and A.TXT\n"},
        {"t\nF \"a.txt\" \"644\"\nF \"" + too_long + "\" \"644\"\n",
         "mkdist: name too long for the installer: " + too_long + "\n"},
        {"t\nD \"" + too_long + "\" \"755\"\nF \"a.txt\" \"644\"\n",
         "mkdist: name too long for the installer: " + too_long + "\n"},
    };
    for (const auto &c : cases) {
        write_file(product + "/install.lst", c.list);
        RunResult r = mkdist({product, dist});
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(file_exists(dist)) << "nothing is written for a refused list";
    }
    /* A name of 243 characters passes the installer's check (the engine's
     * 259-character paths stop it here only when the trees lie deep). */
    write_file(product + "/install.lst", "t\nF \"a.txt\" \"644\"\nF \"a.txt\" \"644\"\n");
    // An exact repeat, unlike a case-only variant, is accepted.
    EXPECT_EQ(mkdist({product, dist}).status, 0) << "the same name twice is one file";
}

TEST_F(MkdistTest, RatiosAndSizes)
{
    /* Eleven bytes grow into a gzip member: the ratio is negative. */
    RunResult r = mkdist({product, dist});
    ASSERT_EQ(r.status, 0) << r.err;
    const long long gz = (long long)read_file(dist + "/a.txt.gz").size();
    char line[128];
    // saved is in tenths of a percent, truncated toward zero: a gz of 31 bytes would give (11 −
    // 31)·1000/11 = −1818, printed as "-181.8%".
    long long saved = (11 - gz) * 1000 / 11;
    ASSERT_LT(saved, 0);
    // Both parts are negated before printing, since % on a negative value would put a minus sign
    // on the tenths digit too.
    snprintf(line, sizeof line, "  a.txt: 11 -> %lld bytes, ratio -%lld.%lld%%\n", gz, -saved / 10,
             -saved % 10);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    const long long kgz = (long long)read_file(dist + "/bin/kohelp.gz").size();
    saved = (3000 - kgz) * 1000 / 3000;
    // %2lld pads the whole percent to two columns: a kgz of 30 gives 990 tenths, printed as
    // "99.0%".
    snprintf(line, sizeof line, "  bin/kohelp: 3000 -> %lld bytes, ratio %2lld.%lld%%\n", kgz,
             saved / 10, saved % 10);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
}

/*
 * A file past 4 GiB: 30 MB of varied bytes, then zeros (a sparse file).
 * About a minute of compressing, so CTest lists it as disabled and
 * scripts/test.sh runs it in the stage of the large member.
 */
TEST_F(MkdistTest, DISABLED_SizesPast4GiBAreCountedIn64Bits)
{
    // 4,800,000,000 is above 2^32 = 4,294,967,296, so any 32-bit count of it wraps.
    const long long size = 4800000000LL;
    std::string head;
    uint32_t x = 2026;
    for (int i = 0; i < 30000000; i++) {
        // A linear congruential step whose top byte is kept, so the head does not compress to
        // nothing.
        x = x * 1664525u + 1013904223u;
        head += (char)(x >> 24);
    }
    write_file(product + "/big.bin", head);
    // truncate extends the file with zeros up to the full size, which makes the file sparse.
    ASSERT_EQ(truncate((product + "/big.bin").c_str(), size), 0);
    write_file(product + "/install.lst", "t\nF \"big.bin\" \"644\"\n");
    RunResult r = run({KV_MKDIST_EXE, product, dist}, "", home, false, 900);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((dist + "/big.bin.gz").c_str(), &st), 0);
    const long long gz = (long long)st.st_size;
    const long long saved = (size - gz) * 1000 / size;
    char line[160];
    snprintf(line, sizeof line, "  big.bin: %lld -> %lld bytes, ratio %2lld.%lld%%\n", size, gz,
             saved / 10, saved % 10);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    /* Sizes cut to 32 bits would give another figure. */
    const int32_t in32 = (int32_t)(uint32_t)size, saved32 = (int32_t)(uint32_t)(size - gz);
    EXPECT_NE((long long)saved32 / (in32 / 1000), saved);
}

TEST_F(MkdistTest, ReadErrorOfASourceIsFatalAndNamed)
{
    /* A source that fails after 50,000 bytes must not be packed as whole. */
    std::string big;
    // Varied text of 544,832 bytes, far more than the 50,000 the fault lets through, so the
    // failure strikes in the middle of the file.
    for (int i = 0; big.size() < 544832; i++)
        big += "line " + std::to_string(i * 7919 % 100003) + "\n";
    big.resize(544832);
    write_file(product + "/bin/kohelp", big);
    RunResult r = mkdist({product, dist}, fault_env("read:bin/kohelp:50000"));
    EXPECT_EQ(r.status, 255);
    // Status 255 and a message that gives the path in native form with backslashes, unlike the
    // status-1 "mkdist:" messages; kohelp is missing from the report and no installer is copied.
    EXPECT_EQ(r.err, native(product) + "\\bin\\kohelp: Input/output error\n");
    EXPECT_EQ(r.out.find("bin/kohelp:"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(dist + "/install"));

    /* A directory where a file should be is refused before anything is written. */
    ASSERT_TRUE(remove_tree(dist));
    ASSERT_TRUE(remove_tree(product + "/a.txt"));
    // a.txt replaced by a directory of the same name.
    ASSERT_TRUE(make_dirs(product + "/a.txt"));
    r = mkdist({product, dist});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdist: missing or unreadable file: " + product + "/a.txt\n");
    EXPECT_FALSE(file_exists(dist));
}

/*
 * --verify reads each file back: a read that fails, at once or halfway,
 * fails the run with the file named, and leaves no temporary file.  (A
 * comparison that took a failed read for the end of both files would
 * report the distribution verified.)
 */
TEST_F(MkdistTest, VerifyFailsOnAReadError)
{
    // "0" fails the very first read of the temporary file and "100" fails one after 100 bytes have
    // passed.
    for (const char *after : {"0", "100"}) {
        ASSERT_TRUE(remove_tree(dist));
        RunResult r = mkdist({"--verify", product, dist},
                             fault_env(std::string("read:.mkdist-verify.tmp:") + after));
        EXPECT_EQ(r.status, 1) << after;
        EXPECT_EQ(r.err, "mkdist: can't read " + dist + "/.mkdist-verify.tmp: Input/output error\n")
            << after;
        EXPECT_EQ(r.out.find("verified"), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(dist + "/.mkdist-verify.tmp")) << after;
    }
    /* Without the fault the same run verifies. */
    ASSERT_TRUE(remove_tree(dist));
    RunResult r = mkdist({"--verify", product, dist});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three files: install.lst plus the two F records.
    EXPECT_NE(r.out.find("verified 3 files and the installer"), std::string::npos) << r.out;
}

TEST_F(MkdistTest, FullDiskIsFatalAndNamed)
{
    // The injector cuts the write that crosses 20 bytes down to exactly 20, so the partial file
    // has a known size.
    RunResult r = mkdist({product, dist}, fault_env("write:kohelp.gz:20"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, native(dist) + "\\bin\\kohelp.gz: No space left on device\n");
    EXPECT_EQ(read_file(dist + "/bin/kohelp.gz").size(), 20u) << "what was written stays";

    // A write failure on the installer copy takes the status-1 "can't write" path, not the
    // status-255 path of packing.
    r = mkdist({"--clean", product, dist}, fault_env("write:/install:1000"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdist: can't write " + dist + "/install: No space left on device\n");
    EXPECT_EQ(r.out.find("; installer"), std::string::npos);
}

TEST_F(MkdistTest, DistributionFilesAreReadableByOthers)
{
    // umask 022 is set in the shell that execs mkdist, and the paths are single-quoted for that
    // shell.
    RunResult r = run({"/bin/sh", "-c", "umask 022 && exec '" KV_MKDIST_EXE "' '" + product + "' '"
                                            + dist + "'"},
                      "", home);
    ASSERT_EQ(r.status, 0) << r.err;
    // bin/kohelp is listed with mode 755, yet its .gz is 0644: distribution files do not carry the
    // modes of their sources.
    for (const char *f : {"install.lst.gz", "a.txt.gz", "bin/kohelp.gz"})
        EXPECT_EQ(mode_of(dist + "/" + f), 0644) << f;
}

/* ---- mkdist, then install ----------------------------------------------- */

/* A product tree, the programs' home and a distribution made from them. */
class MkdistThenInstall : public DistTreeTest {
protected:
    RunResult run_mkdist(const std::vector<std::string> &args, const std::string &home_dir)
    {
        // Unlike MkdistTest::mkdist, the home directory is passed in and run's defaults are used
        // for everything else.
        std::vector<std::string> argv = {KV_MKDIST_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, "", home_dir);
    }
};

TEST_F(MkdistThenInstall, MkdistThenInstallGivesTheProductTree)
{
    std::string big;
    // Twenty thousand words with a newline after every thirteenth, giving a file that compresses
    // well.
    for (int i = 0; i < 20000; i++)
        big += "word" + std::to_string(i % 337) + (i % 13 ? " " : "\n");
    // The list takes in an empty file with mode 0600, and content with a NUL built with
    // std::string(1, '\0') so it is not cut short, plus bytes 0xff and 0x01.
    const std::vector<Entry> files = {
        {"bin/kohelp", "#!/bin/sh\necho help\n", 0755},
        {"bin/koedit", "#!/bin/sh\necho edit\n", 0755},
        {"src/help/help.tcl", "puts help\n", 0644},
        {"src/help/doc/intro.txt", big, 0644},
        {"src/help/doc/empty.txt", "", 0600},
        {"src/edit/edit.tcl", std::string(1, '\0') + "binary\xff\x01", 0644},
    };
    // Only the deepest directories have D records; src and src/help have none of their own.
    std::string list = "Kovra\r\nD \"bin\" \"755\"\r\nD \"src/help/doc\" \"755\"\r\n"
                       "D \"src/edit\" \"755\"\r\n";
    for (const Entry &e : files) {
        char mode[8];
        // Modes are written in octal without a leading zero: 0755 becomes "755" and 0600 becomes
        // "600".
        snprintf(mode, sizeof mode, "%o", e.mode);
        list += "F \"" + e.name + "\" \"" + mode + "\"\r\n";
        write_file(product + "/" + e.name, e.content);
    }
    write_file(product + "/install.lst", list);
    std::string out = tmp.path + "/made";
    RunResult m = run_mkdist({"--verify", product, out}, home);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("  src/help/doc/intro.txt: " + std::to_string(big.size()) + " -> "),
              std::string::npos)
        << m.out;
    // Seven = the six F records plus install.lst.
    EXPECT_NE(m.out.find("verified 7 files and the installer\n"), std::string::npos) << m.out;
    EXPECT_NE(m.out.find("7 files, "), std::string::npos) << m.out;
    EXPECT_TRUE(file_exists(out + "/install.lst.gz"));
    EXPECT_EQ(read_file(out + "/install"), read_file(KV_INSTALL_EXE));
    EXPECT_FALSE(file_exists(out + "/.mkdist-verify.tmp"));

    // Three lines of answers go to the installer's prompts: a blank line, "y", then another blank
    // line.
    RunResult r = run({out + "/install"}, "\ny\n\n", home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string root = drive('c') + "/Kovra4.3";
    expect_installed(root, files);
    // The list arrives in the install root unchanged, CRLF line ends included.
    EXPECT_EQ(read_file(root + "/install.lst"), list);
}

TEST_F(MkdistThenInstall, StagedProductInstallsAsListed)
{
    /* The product tree that the build stages for its dist target. */
    const std::string staged = std::string(KOVRA_BINARY_DIR) + "/product";
    // The message names the build target that stages this tree, in case the tree is absent.
    ASSERT_TRUE(file_exists(staged + "/install.lst")) << "build the product_tree target";
    std::string out = tmp.path + "/made";
    RunResult m = run_mkdist({"--verify", staged, out}, home);
    ASSERT_EQ(m.status, 0) << m.err;
    RunResult r = run({out + "/install"}, "\ny\n\n", home);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string root = drive('c') + "/Kovra4.3";
    const std::pair<const char *, int> expected[] = {
        {"bin/kohelp", 0755}, {"bin/koedit", 0755}, {"src/help/help.tcl", 0644},
        {"src/edit/edit.tcl", 0644}, {"src/help/doc/intro.txt", 0644},
        {"src/help/doc/installing.txt", 0644}, {"src/help/doc/viewer.txt", 0644},
        {"src/help/doc/editor.txt", 0644},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(read_file(root + "/" + e.first), read_file(staged + "/" + e.first)) << e.first;
        EXPECT_GT(read_file(root + "/" + e.first).size(), 0u) << e.first;
        EXPECT_EQ(mode_of(root + "/" + e.first), e.second) << e.first;
    }
    // src and src/help have no file of their own and still get mode 0755.
    for (const char *dir : {"bin", "src", "src/help", "src/help/doc", "src/edit"})
        EXPECT_EQ(mode_of(root + "/" + dir), 0755) << dir;
    EXPECT_NE(r.out.find("start the program \"C:\\Kovra4.3\\bin\\kohelp\""), std::string::npos);
}

TEST_F(MkdistThenInstall, WindowsStagingNamesTheLaunchersWithTheirSuffix)
{
    const std::string stage = tmp.path + "/stage";
    // Runs the staging script in cmake's script mode with EXE_SUFFIX=.exe and an empty LAUNCHERS;
    // each path is single-quoted for the shell.
    std::string cmd = std::string("'" KV_CMAKE_COMMAND "' -DSRC='") + KOVRA_SOURCE_DIR
                      + "/product' -DDST='" + stage + "' -DEXE_SUFFIX=.exe -DLAUNCHERS= -P '"
                      + KOVRA_SOURCE_DIR + "/product/stage.cmake'";
    ASSERT_EQ(run_shell(cmd), 0) << cmd;
    std::string list = read_file(stage + "/install.lst");
    EXPECT_NE(list.find("\r\nF \"bin/kohelp.exe\" \"755\"\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\r\nF \"bin/koedit.exe\" \"755\"\r\n"), std::string::npos) << list;
    // The launchers appear only under their suffixed names.
    EXPECT_EQ(list.find("\"bin/kohelp\""), std::string::npos);
    for (const char *name : {"bin/kohelp.exe", "bin/koedit.exe", "src/help/help.tcl",
                             "src/edit/edit.tcl", "src/help/doc/intro.txt"})
        EXPECT_GT(read_file(stage + "/" + name).size(), 0u) << name;
    // Staging copies the product files but not the build file beside them.
    EXPECT_FALSE(file_exists(stage + "/CMakeLists.txt"));
}

TEST_F(MkdistThenInstall, MkdistRefusesBadListsBeforeWriting)
{
    struct Bad {
        std::string list;
        std::string message;
    };
    write_file(product + "/bin/kohelp", "x");
    // A missing file, a file and a directory that climb out through .., a list with no F record, a
    // list whose first line is an F record (taken as the title, so no file is left), and a file
    // with no D record for its directory.
    const Bad cases[] = {
        {"t\nD \"bin\" \"755\"\nF \"bin/kohelp\" \"755\"\nF \"bin/missing\" \"755\"\n",
         "mkdist: missing or unreadable file: " + product + "/bin/missing\n"},
        {"t\nD \"bin\" \"755\"\nF \"bin/../../x\" \"644\"\n",
         "mkdist: install.lst names a file outside the product tree: bin/../../x\n"},
        {"t\nD \"../up\" \"755\"\nF \"bin/kohelp\" \"755\"\n",
         "mkdist: install.lst names a directory outside the product tree: ../up\n"},
        {"t\nD \"bin\" \"755\"\n", "mkdist: " + product + "/install.lst names no file\n"},
        {"F \"bin/kohelp\" \"755\"\n", "mkdist: " + product + "/install.lst names no file\n"},
        {"t\nF \"bin/kohelp\" \"755\"\n",
         "mkdist: no directory record makes the directory of bin/kohelp\n"},
    };
    std::string out = tmp.path + "/made";
    for (const Bad &c : cases) {
        write_file(product + "/install.lst", c.list);
        RunResult m = run_mkdist({product, out}, home);
        EXPECT_EQ(m.status, 1) << c.list;
        EXPECT_EQ(m.err, c.message);
        EXPECT_FALSE(file_exists(out)) << "nothing is written for a refused list";
    }
    // A product directory that does not exist fails on opening its install.lst.
    RunResult m = run_mkdist({tmp.path + "/none", out}, home);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err, "mkdist: can't open " + tmp.path + "/none/install.lst\n");
    m = run_mkdist({product}, home);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err, "usage: mkdist [--verify] [--clean] [--installer PATH] PRODUCT_DIR DIST_DIR\n");
}

TEST_F(MkdistThenInstall, MkdistCopiesTheNamedInstaller)
{
    write_file(product + "/install.lst", "t\nF \"a.txt\" \"644\"\n");
    write_file(product + "/a.txt", "a");
    write_file(tmp.path + "/win/install.exe", "MZ windows installer");
    std::string out = tmp.path + "/made";
    // A named installer keeps its own file name in the distribution, and no default install is
    // added beside it.
    RunResult m = run_mkdist({"--installer", tmp.path + "/win/install.exe", product, out}, home);
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(read_file(out + "/install.exe"), "MZ windows installer");
    EXPECT_FALSE(file_exists(out + "/install"));
    EXPECT_TRUE(file_exists(out + "/a.txt.gz"));
}

} // namespace
