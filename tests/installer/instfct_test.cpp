/*
 * instfct_test.cpp: the installer's utility unit in-process: the install
 * list readers on a table of list texts, the name check, the path and
 * directory routines, the file routines and FatalError (in a child).
 */
#include "installer/instfct.h"

#include "run_util.h"

#include <climits>
#include <utility>

namespace {

typedef std::vector<std::pair<std::string, int>> Records;

/* Reads every record of one letter from text, mode starting at start. */
Records read_all(const std::string &text, bool dirs, int size, int start)
{
    // A real temporary file holds the text so that the readers get an ordinary FILE pointer
    // positioned at its start.
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    Records got;
    // The block is size plus 8 bytes, all 'X'. The reader is told only size, so the extra bytes
    // keep a write just past size inside the block.
    std::vector<char> name((size_t)size + 8, 'X');
    // The mode travels by pointer from record to record. A record whose mode is not read reports
    // whatever the previous record left, or start for the first one.
    int mode = start;
    // Each call copies the next name into the buffer, stopping at its terminator. The loop ends at
    // the first call that reports no record.
    while (dirs ? GetNextDir(f, name.data(), size, &mode) : GetNextFile(f, name.data(), size, &mode))
        got.emplace_back(name.data(), mode);
    fclose(f);
    return got;
}

// A failing case is printed with what. size is the name buffer size passed to the reader. expected
// lists the name and mode pairs in read order.
struct ListCase {
    const char *what;
    std::string text;
    bool dirs;
    int size;
    Records expected;
};

// No list text yields this mode, so seeing it in a result means no mode was read for that record.
constexpr int KEPT = -7; /* the mode before the first record */

// Worked cases: with size 4, "abcd" comes back as "abc" (size minus 1 characters plus the
// terminator) with KEPT, and the next record "e" still reads normally. The file reader turns
// "0755" into 075 because it takes three digits. A mode of "7" is then kept by the following ""
// and "x1" records.
const ListCase kListCases[] = {
    {"valid list, files", "Kovra\r\nD \"bin\" \"755\"\r\nD \"src/help\" \"755\"\r\n"
     "F \"bin/kohelp.exe\" \"755\"\r\nF \"src/help/help.tcl\" \"644\"\r\n", false, 512,
     {{"bin/kohelp.exe", 0755}, {"src/help/help.tcl", 0644}}},
    {"valid list, directories", "Kovra\r\nD \"bin\" \"755\"\r\nD \"src/help\" \"755\"\r\n"
     "F \"bin/kohelp.exe\" \"755\"\r\nF \"src/help/help.tcl\" \"644\"\r\n", true, 512,
     {{"bin", 0755}, {"src/help", 0755}}},
    {"first line is never a record", "F \"a\" \"644\"\nF \"b\" \"600\"\n", false, 512,
     {{"b", 0600}}},
    {"blank-led and lower-case lines are ignored",
     "t\n F \"a\" \"644\"\nf \"b\" \"644\"\nF \"c\" \"640\"\n", false, 512, {{"c", 0640}}},
    {"blank inside a name", "t\nF \"my file.txt\" \"644\"\n", false, 512, {{"my file.txt", 0644}}},
    {"line without a quote takes the next quoted texts",
     "t\nF nothing here\nD \"x\" \"700\"\nF \"y\" \"644\"\n", false, 512,
     {{"x", 0700}, {"y", 0644}}},
    {"empty lines and CR LF runs", "t\n\n\r\n\r\rF \"a\" \"644\"\n", false, 512, {{"a", 0644}}},
    {"CR alone as line break", "t\rF \"a\" \"644\"\rF \"b\" \"755\"", false, 512,
     {{"a", 0644}, {"b", 0755}}},
    {"end of file inside the mode drops the record", "t\nF \"a\" \"644\"\nF \"b\" \"64", false,
     512, {{"a", 0644}}},
    {"end of file inside the name", "t\nF \"a\" \"644\"\nF \"bcd", false, 512, {{"a", 0644}}},
    {"modes 7 and empty keep the previous", "t\nF \"a\" \"7\"\nF \"b\" \"\"\nF \"c\" \"x1\"\n",
     false, 512, {{"a", 07}, {"b", 07}, {"c", 07}}},
    {"no earlier mode", "t\nF \"a\" \"\"\n", false, 512, {{"a", KEPT}}},
    {"a sign is not an octal digit", "t\nD \"a\" \"750\"\nD \"b\" \"-7\"\nD \"c\" \" +7\"\n", true,
     512, {{"a", 0750}, {"b", 0750}, {"c", 0750}}},
    {"four-digit mode: file reader takes three", "t\nF \"c\" \"0755\"\nF \"d\" \"644\"\n", false,
     512, {{"c", 075}, {"d", 0644}}},
    {"four-digit mode: directory reader takes four", "t\nD \"c\" \"0755\"\nD \"d\" \"644\"\n",
     true, 512, {{"c", 0755}, {"d", 0644}}},
    {"directory reader skips file records", "t\nF \"f\" \"644\"\nD \"d\" \"711\"\n", true, 512,
     {{"d", 0711}}},
    {"name of size - 1 characters keeps its mode", "t\nF \"abc\" \"640\"\n", false, 4,
     {{"abc", 0640}}},
    {"longer name is cut and its mode not read", "t\nF \"abcd\" \"640\"\nF \"e\" \"600\"\n", false,
     4, {{"abc", KEPT}, {"e", 0600}}},
    {"much longer name is cut", "t\nF \"abcdefgh\" \"640\"\n", false, 4, {{"abc", KEPT}}},
    {"empty list", "", false, 512, {}},
    {"title only", "Kovra install list\r\n", true, 512, {}},
};

TEST(InstallListReaders, TableOfLists)
{
    // Every case starts from KEPT. A failure prints the case's what text.
    for (const ListCase &c : kListCases)
        EXPECT_EQ(read_all(c.text, c.dirs, c.size, KEPT), c.expected) << c.what;
}

/*
 * The installer's own name buffer: LIST_BUF_SIZE bytes on the heap, so
 * that a write past it shows under the sanitizers; names of 511
 * characters fit, a 512th is cut.
 */
struct Record {
    // The name is held as a std::string, so == compares characters and not buffer addresses.
    std::string name;
    int mode;
    bool operator==(const Record &o) const { return name == o.name && mode == o.mode; }
};

std::ostream &operator<<(std::ostream &os, const Record &r)
{
    // Only the length is printed, because the names in these cases run to hundreds of 'n'
    // characters. The mode is printed in octal to match the list texts.
    return os << "{" << r.name.size() << " chars, " << std::oct << r.mode << std::dec << "}";
}

/* Reads every record into a heap block of exactly LIST_BUF_SIZE bytes. */
std::vector<Record> read_list(const std::string &text, bool dirs)
{
    // fmemopen reads the string's own bytes. The const_cast is only to fit the signature, since
    // the stream is opened read-only.
    FILE *list = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(list, nullptr);
    std::vector<Record> out;
    // EXPECT_NE does not stop the test, so a stream that failed to open must be caught here before
    // it is used.
    if (!list)
        return out;
    // Unlike read_all, there are no spare bytes here. Any write past LIST_BUF_SIZE lands outside
    // the allocation.
    char *name = static_cast<char *>(malloc(LIST_BUF_SIZE));
    int mode = KEPT;
    while (dirs ? GetNextDir(list, name, LIST_BUF_SIZE, &mode)
                : GetNextFile(list, name, LIST_BUF_SIZE, &mode))
        out.push_back({name, mode});
    free(name);
    fclose(list);
    return out;
}

TEST(ListNameLimit, FiveHundredElevenCharactersAndOneMore)
{
    for (bool dirs : {false, true}) {
        const char letter = dirs ? 'D' : 'F';
        // 511 characters plus the terminator fill the buffer exactly. 512 is the first length that
        // must be cut.
        for (size_t len : {511u, 512u}) {
            const std::string name(len, 'n');
            std::string text = "t\n";
            text += letter + std::string(" \"") + name + "\" \"640\"\n";
            // A short second record after the long one shows that the reader gets back in step
            // after cutting a name.
            text += letter + std::string(" \"b\" \"600\"\n");
            std::vector<Record> want;
            if (len == 511)
                want = {{name, 0640}, {"b", 0600}};
            else /* cut at 511; its closing quote opens the mode, so 640 is not read */
                want = {{std::string(511, 'n'), KEPT}, {"b", 0600}};
            EXPECT_EQ(read_list(text, dirs), want) << letter << " " << len;
        }
    }
}

TEST(InstallListReaders, ProductListReadsAsShipped)
{
    // The shipped list is read from the source tree. Both readers run over the same text, and each
    // must give its records in list order.
    std::string text = read_file(std::string(KOVRA_SOURCE_DIR) + "/product/install.lst");
    Records dirs = read_all(text, true, 512, KEPT);
    Records files = read_all(text, false, 512, KEPT);
    Records want_dirs = {{"bin", 0755}, {"src", 0755}, {"src/help", 0755},
                         {"src/help/doc", 0755}, {"src/edit", 0755}};
    Records want_files = {{"bin/kohelp", 0755}, {"bin/koedit", 0755},
                          {"src/help/help.tcl", 0644}, {"src/edit/edit.tcl", 0644},
                          {"src/help/doc/intro.txt", 0644},
                          {"src/help/doc/installing.txt", 0644},
                          {"src/help/doc/viewer.txt", 0644}, {"src/help/doc/editor.txt", 0644}};
    EXPECT_EQ(dirs, want_dirs);
    EXPECT_EQ(files, want_files);
}

TEST(InstfctSafeListName, RefusesNamesLeavingTheTree)
{
    // 1 means accepted, 0 refused. A ".." inside a component ("a..b", "..a") is accepted, while
    // ".." as a whole component is refused. Names are also refused when they are absolute, hold a
    // backslash, start with a drive letter, or have a ". ." or "..." component.
    const std::pair<const char *, int> cases[] = {
        {"bin", 1}, {"src/help/doc", 1}, {"a..b", 1}, {"..a", 1}, {".hidden", 1},
        {"a/./b", 1}, {"my file", 1}, {"../x", 0}, {"a/../b", 0}, {"a/..", 0},
        {"..", 0}, {"/etc/passwd", 0}, {"\\x", 0}, {"C:x", 0}, {"c:/x", 0},
        {"a\\..\\b", 0}, {"a/. ./b", 0}, {"a/.../b", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeListName(c.first), c.second) << c.first;
}

TEST(InstfctPaths, NativeNameTurnsSlashesInPlace)
{
    // Both the drive letter and any existing backslashes stay as they are. Every '/' becomes '\',
    // including the trailing one.
    char path[] = "C:/a/b\\c/";
    NativeName(path);
    EXPECT_STREQ(path, "C:\\a\\b\\c\\");
}

/*
 * Calls routine (FileCopy, FileCompress, FileUnCompress) on copies of two
 * paths built with '/', checks that it turned both into native form in
 * place, and gives back its result.
 */
int on_native_paths(int (*routine)(char *, char *), const char *src, const char *dst)
{
    std::string s = src, d = dst;
    // &s[0] gives the routine a writable, terminated copy, because the routines rewrite their
    // arguments.
    int status = routine(&s[0], &d[0]);
    EXPECT_STREQ(s.c_str(), native(src).c_str());
    EXPECT_STREQ(d.c_str(), native(dst).c_str());
    return status;
}

/* HOME points at a temporary directory, so drive paths land inside it. */
class InstfctDriveTest : public ::testing::Test {
protected:
    // SetUp must run before any drive path is used, so that "C:" paths resolve inside this scratch
    // directory.
    ScratchDir home;
    std::string old_home;
    void SetUp() override
    {
        const char *h = getenv("HOME");
        // A missing HOME is saved as "" and is restored as an empty value, not removed.
        old_home = h ? h : "";
        setenv("HOME", home.path.c_str(), 1);
    }
    void TearDown() override { setenv("HOME", old_home.c_str(), 1); }
    // "C:" paths are expected under HOME/.kovra/drive_c. Every file check in these tests looks
    // there.
    std::string drive_c() const { return home.path + "/.kovra/drive_c"; }
};

TEST_F(InstfctDriveTest, MakeComposedDirCreatesEveryLevel)
{
    // Arrays and not literals are used, because these routines rewrite the path in place.
    char path[] = "C:/a/b/c";
    EXPECT_EQ(MakeComposedDir(path), 1);
    EXPECT_STREQ(path, "C:\\a\\b\\c");
    EXPECT_TRUE(file_exists(drive_c() + "/a/b/c"));
    char again[] = "C:/a/b/c";
    EXPECT_EQ(MakeComposedDir(again), 1) << "existing levels are passed over";
    char t[] = "C:/a/b";
    // TestDirWrite gives 1 for an existing directory and 0 for a missing one. It converts the path
    // to native form in both cases.
    EXPECT_EQ(TestDirWrite(t), 1);
    EXPECT_STREQ(t, "C:\\a\\b");
    char missing[] = "C:/nothing/here";
    EXPECT_EQ(TestDirWrite(missing), 0);
    EXPECT_STREQ(missing, "C:\\nothing\\here");
}

TEST_F(InstfctDriveTest, MakeComposedDirFailsUnderAFile)
{
    // A plain file sits where a directory level is needed, so creating "sub" under it cannot
    // succeed and the result is 0.
    write_file(drive_c() + "/plain", "x");
    char path[] = "C:/plain/sub";
    EXPECT_EQ(MakeComposedDir(path), 0);
}

TEST_F(InstfctDriveTest, TestFileRead)
{
    write_file(drive_c() + "/d/f.txt", "x");
    char yes[] = "C:/d/f.txt", no[] = "C:/d/g.txt";
    EXPECT_EQ(TestFileRead(yes), 1);
    EXPECT_EQ(TestFileRead(no), 0);
    EXPECT_STREQ(yes, "C:\\d\\f.txt");
    EXPECT_STREQ(no, "C:\\d\\g.txt");
}

TEST_F(InstfctDriveTest, FileCopyCopiesAndReportsFailure)
{
    // The content is over 70000 bytes with a marker at the end, so a copy that stops early would
    // not match.
    std::string content(70000, 'k');
    content += "end";
    write_file(drive_c() + "/src.bin", content);
    EXPECT_EQ(on_native_paths(FileCopy, "C:/src.bin", "C:/dst.bin"), 0);
    EXPECT_EQ(read_file(drive_c() + "/dst.bin"), content);

    char none[] = "C:/none.bin", dst2[] = "C:/dst2.bin";
    // FileCopy gives 0 on success and nonzero on failure. A failed copy must leave no destination
    // behind.
    EXPECT_NE(FileCopy(none, dst2), 0);
    EXPECT_FALSE(file_exists(drive_c() + "/dst2.bin"));
}

TEST_F(InstfctDriveTest, FileCopyRefusesWhatTheCommandProcessorWouldInterpret)
{
    write_file(drive_c() + "/src.bin", "source");
    // Each name holds a character the command processor treats specially, or a blank. Each is
    // refused both as a destination and as a source.
    const char *names[] = {"r&d.bin", "a|b.bin", "a<b.bin", "a>b.bin", "a^b.bin", "100%.bin",
                           "a\"b.bin", "my file.bin", "a\tb.bin", "(x86).bin", "a!b.bin",
                           "a,b.bin", "a;b.bin", "a=b.bin"};
    for (const char *name : names) {
        std::string good = "C:/src.bin", odd = std::string("C:/") + name;
        std::vector<char> s1(good.begin(), good.end()), d1(odd.begin(), odd.end());
        s1.push_back('\0');
        d1.push_back('\0');
        EXPECT_NE(FileCopy(s1.data(), d1.data()), 0) << name;
        EXPECT_EQ(std::string(d1.data()), "C:\\" + std::string(name)) << "made native all the same";
        EXPECT_FALSE(file_exists(drive_c() + "/" + name)) << name;
        std::vector<char> s2(odd.begin(), odd.end()), d2 = {'C', ':', '/', 'o', '\0'};
        s2.push_back('\0');
        // The odd-named source really exists, so this refusal cannot come from a missing file.
        write_file(drive_c() + "/" + name, "odd source");
        EXPECT_NE(FileCopy(s2.data(), d2.data()), 0) << name;
        EXPECT_FALSE(file_exists(drive_c() + "/o")) << name;
    }
    EXPECT_EQ(read_file(drive_c() + "/src.bin"), "source");
}

TEST_F(InstfctDriveTest, FileCopyRefusesACommandThatDoesNotFit)
{
    /* "copy" + 2 blanks + 249 characters of paths is the most that fits. */
    std::string name(120, 'n');
    write_file(drive_c() + "/" + name, "data");
    // 3 + 120 + 3 + 123 = 249 characters of paths, the limit stated above.
    std::string fit_src = "C:/" + name, fit_dst = "C:/" + std::string(123, 'm');
    ASSERT_EQ(fit_src.size() + fit_dst.size(), 249u);
    std::vector<char> s(fit_src.begin(), fit_src.end()), d(fit_dst.begin(), fit_dst.end());
    s.push_back('\0');
    d.push_back('\0');
    EXPECT_EQ(FileCopy(s.data(), d.data()), 0);
    EXPECT_EQ(read_file(drive_c() + "/" + std::string(123, 'm')), "data");

    // 124 characters brings the total to 250, one too many. The copy is refused, and no file under
    // a cut 123-character name appears either.
    std::string long_dst = "C:/" + std::string(124, 'o');
    std::vector<char> s2(fit_src.begin(), fit_src.end()), d2(long_dst.begin(), long_dst.end());
    s2.push_back('\0');
    d2.push_back('\0');
    EXPECT_NE(FileCopy(s2.data(), d2.data()), 0);
    EXPECT_FALSE(file_exists(drive_c() + "/" + std::string(124, 'o')));
    EXPECT_FALSE(file_exists(drive_c() + "/" + std::string(123, 'o')));
}

TEST_F(InstfctDriveTest, CompressThenUncompressRoundTrip)
{
    std::string content;
    // The numbers repeat every few lines, so the text compresses well below a quarter of its size,
    // as the next check expects.
    for (int i = 0; i < 5000; i++)
        content += "line " + std::to_string(i * 7919 % 1000) + " of the Kovra help\n";
    write_file(drive_c() + "/a/b.txt", content);
    EXPECT_EQ(on_native_paths(FileCompress, "C:/a/b.txt", "C:/a/b.txt.gz"), 0);
    EXPECT_LT(read_file(drive_c() + "/a/b.txt.gz").size(), content.size() / 4);

    EXPECT_EQ(on_native_paths(FileUnCompress, "C:/a/b.txt.gz", "C:/a/c.txt"), 0);
    EXPECT_EQ(read_file(drive_c() + "/a/c.txt"), content);

    char src3[] = "C:/a/b.txt", gz3[] = "C:/a/b.txt.gz";
    // When the destination already exists it is replaced, and the result is 2 instead of 0.
    EXPECT_EQ(FileCompress(src3, gz3), 2) << "an existing destination is replaced";
    char gz4[] = "C:/a/b.txt.gz", out4[] = "C:/a/c.txt";
    EXPECT_EQ(FileUnCompress(gz4, out4), 2);
    EXPECT_EQ(read_file(drive_c() + "/a/c.txt"), content);
}

TEST(InstfctFindExec, GivesTheRunningProgram)
{
    // The caller owns the returned string and frees it. It must equal the resolved path of
    // /proc/self/exe.
    char *self = FindExec();
    ASSERT_NE(self, nullptr);
    char real[PATH_MAX];
    ASSERT_TRUE(realpath("/proc/self/exe", real));
    EXPECT_STREQ(self, real);
    free(self);
}

/* Runs body, which should end the process, in a child with stdin "input";
 * 99 if it returns. */
template <class Body> ChildResult in_child(const std::string &input, Body body)
{
    // body runs in a child with the given stdin. 99 is returned only if body comes back instead of
    // ending the process.
    return run_in_child([&] {
        body();
        return 99;
    }, input);
}

TEST(InstfctFatalError, PrintsWaitsAndExitsWithOne)
{
    // The input "\n" answers the "(CR)" prompt, so the child can go on to exit with status 1.
    ChildResult r = in_child("\n", [] { FatalError("can't find install.lst"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fatal error: can't find install.lst\nsorry... (CR)");
}

TEST_F(InstfctDriveTest, UncompressFailureEndsInFatalError)
{
    write_file(drive_c() + "/bad.gz", "this is not gzip data");
    ChildResult r = in_child("\n", [] {
        char src[] = "C:/bad.gz", dst[] = "C:/bad";
        FileUnCompress(src, dst);
    });
    EXPECT_EQ(r.status, 1);
    // The gzip reader's message naming the native path comes first, then FatalError's text. No
    // partial output file may remain.
    EXPECT_EQ(r.err, "C:\\bad.gz: not in gzip format\nfatal error: uncompress\nsorry... (CR)");
    EXPECT_FALSE(file_exists(drive_c() + "/bad"));
}

TEST_F(InstfctDriveTest, CompressFailureEndsInFatalError)
{
    ChildResult r = in_child("\n", [] {
        char src[] = "C:/missing.txt", dst[] = "C:/missing.txt.gz";
        FileCompress(src, dst);
    });
    EXPECT_EQ(r.status, 1);
    // The reason printed after the path is not fixed, so only the path prefix and the FatalError
    // tail are matched.
    EXPECT_NE(r.err.find("C:\\missing.txt: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nfatal error: compress\nsorry... (CR)"), std::string::npos) << r.err;
}

} // namespace
