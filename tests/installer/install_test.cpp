/*
 * install_test.cpp: the real install program, end to end.  Each test lays
 * out a small distribution in a temporary directory (the installer copied
 * beside install.lst.gz and the files' .gz), runs it with its answers
 * through a pipe and HOME in a temporary directory (so C:\Kovra4.3 is
 * $HOME/.kovra/drive_c/Kovra4.3), and compares both streams exactly.
 * Fixtures are compressed with the kit's own FileCompress.  The dialogues
 * are tables; the installer's buffers are tried at their limits and one
 * character past them.
 */
#include "run_util.h"

#include <sys/stat.h>

namespace {

// The installer's first output, printed before any question; it also appears when the installer
// cannot find its own directory, so every expected standard output starts with it.
const std::string kBanner = "\n\nKovra 4 Installation Program\n(c) Kovra Software Foundation\n\n";

// The directory prompt exactly as the installer prints it, with dflt in Windows form. It ends
// without a line feed, and the answers come through a pipe and are not echoed, so the next
// expected text follows it directly.
std::string question(const std::string &dflt)
{
    return "In which directory do you wan't to install Kovra?\nType CR for default value: " + dflt
           + "\nelse give the complet name (ASCII): ";
}

// Printed only when the destination is missing; cases whose destination exists beforehand expect
// no create question at all.
std::string create_question(const std::string &dir)
{
    return "The directory " + dir + " doesn't yet exist\nDo you want to create it? (y/n) ";
}

// The success text names dir followed by \bin\kohelp, so for a drive root dir must be "D:". It
// ends by asking for CR, which is why every installing dialogue ends with one more line feed after
// its answers.
std::string closing(const std::string &dir)
{
    return "\n\nInstallation ended with success :-) !\nTo go on: start the program \"" + dir
           + "\\bin\\kohelp\"\nand read the chapter \"Introduction to Kovra\"\nOk? (CR)\n"
             "... and don't worry if windows will prompt : this program might not have installed "
             "correctly\nIt is!!!\n";
}

// Each fatal error the installer reports itself ends with this prompt on stderr, with no line
// feed. Errors that end the process through the engine (status 255) print no such tail.
const std::string kFatalTail = "sorry... (CR)";

/* A distribution with the installer in it, and a home directory. */
class InstallerRunTest : public DistTreeTest {
protected:
    // The installer is copied into dist so that it finds install.lst.gz beside itself, with mode
    // 0755 so that it can be run.
    void SetUp() override
    {
        DistTreeTest::SetUp();
        ASSERT_TRUE(make_dirs(dist));
        ASSERT_TRUE(copy_file(KV_INSTALL_EXE, dist + "/install", 0755));
    }

    /* Writes the list and the files into product/ and their .gz into dist/. */
    void lay_out(const std::string &list, const std::vector<Entry> &files)
    {
        // The uncompressed list stays in product/ as the fixture's source; the installer sees only
        // the .gz in dist.
        write_file(product + "/install.lst", list);
        gzip_fixture(product + "/install.lst", dist + "/install.lst.gz");
        // Each .gz mirrors its file's relative path under dist, so its parent directory is made
        // before the fixture is written there.
        for (const Entry &e : files) {
            write_file(product + "/" + e.name, e.content);
            std::string gz = dist + "/" + e.name + ".gz";
            ASSERT_TRUE(make_dirs(gz.substr(0, gz.rfind('/')))) << gz;
            gzip_fixture(product + "/" + e.name, gz);
        }
    }

    // The usual run of the installer from dist with HOME set to home. With keep_open, stdin stays
    // open after the answers, so an installer that is waiting for input blocks instead of meeting
    // the end of the input.
    RunResult install(const std::string &input, bool keep_open = false)
    {
        return run({dist + "/install"}, input, home, keep_open);
    }
};

// intro.txt is 40022 bytes: 40000 'i' and a 22-character line. That is large enough for the fault
// tests to cut it after 4096 and after 10000 bytes.
const std::vector<Entry> kFiles = {
    {"bin/kohelp", "#!/bin/sh\necho kohelp\n", 0755},
    {"src/help/help.tcl", "# help viewer\nputs help\n", 0644},
    {"src/help/doc/intro.txt", std::string(40000, 'i') + "Introduction to Kovra\n", 0644},
};

// A title line, then D records before F records, with CR LF line ends. src/help/doc gets 750,
// unlike the others, so its mode shows where directory modes come from.
const std::string kList = "Kovra test list\r\n"
                          "D \"bin\" \"755\"\r\nD \"src/help\" \"755\"\r\nD \"src/help/doc\" \"750\"\r\n"
                          "F \"bin/kohelp\" \"755\"\r\nF \"src/help/help.tcl\" \"644\"\r\n"
                          "F \"src/help/doc/intro.txt\" \"644\"\r\n";

// The progress for kList: the list is uncompressed and opened, then every D record, then every F
// record, each group in list order. The text is the same whether the destination existed or not.
const std::string kProgress = "-uncompress install.lst\n-open install.lst\n"
                              "-create directory: bin\n-create directory: src/help\n"
                              "-create directory: src/help/doc\n"
                              "-uncompress file: bin/kohelp\n-uncompress file: src/help/help.tcl\n"
                              "-uncompress file: src/help/doc/intro.txt\n";

// Written to stdout, not stderr, after a non-ASCII answer; the directory question is then asked
// again.
const std::string kAsciiOnly = "You must use ASCII characters in the directory name :-<\n"
                               "Kovra does not like other ones, and me neither...\n";

/* A dialogue that ends in an installation: the answers, the whole
 * standard output, and where the product lands. */
struct InstallingDialogue {
    const char *what;
    std::string answers, out;
    // A lower-case drive letter, given to drive() to find where the answer lands on disk.
    char drive;
    std::string dir;   /* the destination on that drive */
    int existing_mode; /* the destination exists beforehand with this mode; 0: it does not */
};

TEST_F(InstallerRunTest, DialoguesThatInstall)
{
    // longest is 124 letters because "D:/" takes 3 of the 127 characters the installer keeps: 3 +
    // 124 = 127.
    const std::string dflt = "C:\\Kovra4.3", longest = std::string(124, 'l');
    const InstallingDialogue cases[] = {
        {"Enter alone installs into the default after creating it", "\ny\n\n",
         kBanner + question(dflt) + create_question(dflt) + kProgress + closing(dflt), 'c', "Kovra4.3",
         0},
        {"an answer with slashes is used with backslashes", "D:/Kovra\nY\n\n",
         kBanner + question(dflt) + create_question("D:\\Kovra") + kProgress + closing("D:\\Kovra"),
         'd', "Kovra", 0},
        {"a long answer keeps its first 127 characters", "D:/" + std::string(200, 'l') + "\ny\n\n",
         kBanner + question(dflt) + create_question("D:\\" + longest) + kProgress
             + closing("D:\\" + longest),
         'd', longest, 0},
        {"an existing directory asks nothing and keeps its mode", "E:/Kovra\n\n",
         kBanner + question(dflt) + kProgress + closing("E:\\Kovra"), 'e', "Kovra", 0711},
        {"a non-ASCII answer is refused, then the default is offered again",
         "C:/K\xc3\xb6vra\nD:/Kovra\ny\n\n",
         kBanner + question(dflt) + kAsciiOnly + question(dflt) + create_question("D:\\Kovra")
             + kProgress + closing("D:\\Kovra"),
         'd', "Kovra", 0},
        {"a non-ASCII answer, then Enter takes the default", "\xe9t\xe9\n\ny\n\n",
         kBanner + question(dflt) + kAsciiOnly + question(dflt) + create_question(dflt) + kProgress
             + closing(dflt),
         'c', "Kovra4.3", 0},
        {"trailing blanks and tabs are cut from the answer", "D:\\Kovra \t \ny\n\n",
         kBanner + question(dflt) + create_question("D:\\Kovra") + kProgress + closing("D:\\Kovra"),
         'd', "Kovra", 0},
        {"one trailing separator is dropped, after the blanks", "D:/Kovra/ \ny\n\n",
         kBanner + question(dflt) + create_question("D:\\Kovra") + kProgress + closing("D:\\Kovra"),
         'd', "Kovra", 0},
        {"a trailing backslash is dropped", "D:\\Kovra\\\n\n",
         kBanner + question(dflt) + kProgress + closing("D:\\Kovra"), 'd', "Kovra", 0700},
        {"blanks alone are Enter alone: the default", "  \t\ny\n\n",
         kBanner + question(dflt) + create_question(dflt) + kProgress + closing(dflt), 'c', "Kovra4.3",
         0},
        /* The program is D:\bin\kohelp: closing() adds "\bin\kohelp" to "D:". */
        {"a drive's root keeps its separator", "D:\\ \n\n",
         kBanner + question(dflt) + kProgress + closing("D:"), 'd', "", 0751},
    };
    // The distribution is laid out once and shared by all cases; only the fake drives under home
    // are reset between them.
    lay_out(kList, kFiles);
    for (const InstallingDialogue &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing .kovra gives each case empty drives, so a destination created by an earlier
        // case cannot suppress the create question of a later one.
        remove_tree(home + "/.kovra");
        // For the drive-root case dir is empty, so root is the drive directory followed by a bare
        // slash.
        const std::string root = drive(c.drive) + "/" + c.dir;
        // A destination made beforehand gets a mode unlike 0755 (0711, 0700, 0751), so the mode
        // check below can tell a kept mode from a newly created one.
        if (c.existing_mode) {
            ASSERT_TRUE(make_dirs(root));
            ASSERT_EQ(chmod(root.c_str(), (mode_t)c.existing_mode), 0);
        }
        RunResult r = install(c.answers);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        expect_installed(root, kFiles);
        EXPECT_EQ(mode_of(root), c.existing_mode ? c.existing_mode : 0755)
            << "a destination created here gets 755, an existing one keeps its mode";
        // The decoded list is kept in the destination byte for byte, CR LF ends included, with
        // mode 0644.
        EXPECT_EQ(read_file(root + "/install.lst"), kList);
        EXPECT_EQ(mode_of(root + "/install.lst"), 0644);
        EXPECT_EQ(mode_of(root + "/src/help/doc"), 0750) << "directory modes come from the list";
        EXPECT_EQ(run_shell("'" + root + "/bin/kohelp' > /dev/null"), 0) << "755 makes it runnable";
        // A case aimed at another drive must leave drive C untouched; the default is used only
        // when chosen.
        if (c.drive != 'c') {
            EXPECT_FALSE(file_exists(drive('c'))) << "nothing is made at the default";
        }
    }
}

// The fixtures come from libdeflate-gzip -9 instead of the kit's FileCompress, so the installer's
// reader decodes streams it did not write.
TEST_F(InstallerRunTest, InstallsFilesCompressedByAnOutsideCodec)
{
    lay_out(kList, kFiles);
    // lay_out has already written every .gz path; this loop overwrites each one in place with the
    // outside codec's output.
    for (const Entry &e : kFiles) {
        std::string cmd = "libdeflate-gzip -9 -c '" + product + "/" + e.name + "' > '" + dist + "/"
                          + e.name + ".gz'";
        ASSERT_EQ(run_shell(cmd), 0) << cmd;
    }
    RunResult r = install("\ny\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_installed(drive('c') + "/Kovra4.3", kFiles);
}

/* A dialogue that ends without installing: the input, whether the
 * refusal then waits for a key of its own, and the two streams. */
struct EndingDialogue {
    const char *what;
    std::string input;
    // True when the refusal must block reading a key. Such cases run twice: first with stdin held
    // open to see the installer wait, then with the key.
    bool waits;
    std::string out, err;
};

TEST_F(InstallerRunTest, DialoguesThatEndWithoutInstalling)
{
    const std::string dflt = "C:\\Kovra4.3";
    // The refusal expected for every answer other than y or Y to the create question, and also
    // when the input ends at that question.
    const std::string refused = "fatal error: You must provide a directory!\n" + kFatalTail;
    /* A refusal must stay on screen until the user presses a key of his
     * own: with the input left open after the answers, the installer is
     * still waiting, its messages all written, when it is killed; one more
     * line feed ends it.  At the end of the input nothing waits. */
    const EndingDialogue cases[] = {
        {"n refuses to create", "\nn\n", true, kBanner + question(dflt) + create_question(dflt), refused},
        {"N refuses to create", "\nN\n", true, kBanner + question(dflt) + create_question(dflt), refused},
        {"a word refuses to create", "\nno thanks\n", true,
         kBanner + question(dflt) + create_question(dflt), refused},
        {"Enter refuses to create", "\n\n", true, kBanner + question(dflt) + create_question(dflt),
         refused},
        {"the input ends at the directory question", "", false, kBanner + question(dflt),
         "fatal error: no directory given: the input has ended\n" + kFatalTail},
        {"the input ends at the create question", "\n", false,
         kBanner + question(dflt) + create_question(dflt), refused},
        {"the input ends after a refusal without its line feed", "\nn", false,
         kBanner + question(dflt) + create_question(dflt), refused},
    };
    // The destination is never created in these cases, so one layout serves them all without a
    // reset.
    lay_out(kList, kFiles);
    for (const EndingDialogue &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.waits) {
            // First run: stdin stays open and run() is given the short limit 2, so an installer
            // that waits correctly is cut off by the limit with its output already complete.
            RunResult r = run({dist + "/install"}, c.input, home, true, 2);
            EXPECT_TRUE(r.timed_out) << "ended without waiting for a key, status " << r.status;
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
        // Second run: the extra line feed is the key. For waiting cases stdin stays open here too,
        // so the installer ending by itself shows that the key, not the end of the input, released
        // it.
        RunResult r = install(c.waits ? c.input + "\n" : c.input, c.waits);
        EXPECT_FALSE(r.timed_out) << "still waiting after the key";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Even cases that answered Enter to the directory question must not have created the
        // default.
        EXPECT_FALSE(file_exists(drive('c') + "/Kovra4.3"));
    }
}

TEST_F(InstallerRunTest, InstallingTwiceReplacesEveryFile)
{
    lay_out(kList, kFiles);
    // The first install creates C:\Kovra4.3, so the second run's input has no y: one line feed
    // takes the default and one answers Ok.
    ASSERT_EQ(install("\ny\n\n").status, 0);
    // The new help.tcl is 100000 bytes, longer than the original, so a replacement that kept the
    // old file's length would leave a trailing part behind.
    write_file(drive('c') + "/Kovra4.3/src/help/help.tcl", std::string(100000, 'z'));
    RunResult r = install("\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + question("C:\\Kovra4.3") + kProgress + closing("C:\\Kovra4.3"));
    // One warning for install.lst and one for each F record, in the order the files are written;
    // the progress on stdout is unchanged.
    EXPECT_EQ(r.err, "warning: existing file C:\\Kovra4.3\\install.lst is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\bin\\kohelp is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\src\\help\\help.tcl is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\src\\help\\doc\\intro.txt is replaced\n");
    expect_installed(drive('c') + "/Kovra4.3", kFiles);
}

// The records come F first, with LF ends, and with no D record for src/help. The expected progress
// shows that every D record still runs before any F record, and help.tcl still lands in src/help.
TEST_F(InstallerRunTest, FileRecordsFirstStillMakeDirectoriesFirst)
{
    const std::string list = "title\nF \"bin/kohelp\" \"755\"\nF \"src/help/help.tcl\" \"644\"\n"
                             "F \"src/help/doc/intro.txt\" \"644\"\nD \"src/help/doc\" \"755\"\n"
                             "D \"bin\" \"755\"\n";
    lay_out(list, kFiles);
    RunResult r = install("\ny\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + question("C:\\Kovra4.3") + create_question("C:\\Kovra4.3")
                         + "-uncompress install.lst\n-open install.lst\n"
                           "-create directory: src/help/doc\n-create directory: bin\n"
                           "-uncompress file: bin/kohelp\n-uncompress file: src/help/help.tcl\n"
                           "-uncompress file: src/help/doc/intro.txt\n"
                         + closing("C:\\Kovra4.3"));
    expect_installed(drive('c') + "/Kovra4.3", kFiles);
}

TEST_F(InstallerRunTest, FileNotInGzipFormatStopsTheRunKeepingEarlierFiles)
{
    lay_out(kList, kFiles);
    // Only the second file's .gz is broken, so bin/kohelp is installed first and the run stops
    // before the third file.
    write_file(dist + "/src/help/help.tcl.gz", "plain text, no gzip member");
    // The input has no closing Ok because the run must stop before the success text.
    RunResult r = install("\ny\n");
    EXPECT_EQ(r.status, 1);
    // This error comes from the installer itself, so it ends with status 1 and kFatalTail, and the
    // source path is printed in Windows form.
    EXPECT_EQ(r.err, native(dist) + "\\src\\help\\help.tcl.gz: not in gzip format\n"
                     "fatal error: uncompress\n" + kFatalTail);
    std::string root = drive('c') + "/Kovra4.3";
    EXPECT_EQ(read_file(root + "/bin/kohelp"), kFiles[0].content);
    EXPECT_EQ(mode_of(root + "/bin/kohelp"), 0755);
    EXPECT_FALSE(file_exists(root + "/src/help/help.tcl"));
    EXPECT_FALSE(file_exists(root + "/src/help/doc/intro.txt"));
}

TEST_F(InstallerRunTest, CorruptDataEndsTheProcessThroughTheEngine)
{
    lay_out(kList, kFiles);
    std::string gz = dist + "/src/help/help.tcl.gz";
    std::string bytes = read_file(gz);
    // A gzip trailer holds the CRC-32 and then the 4-byte length, so the byte 8 from the end is
    // the CRC's first byte. XOR with 0x55 changes it while the deflate data stays valid.
    bytes[bytes.size() - 8] ^= 0x55; /* the CRC-32 of the trailer */
    write_file(gz, bytes);
    RunResult r = install("\ny\n");
    // 255 is the status of the engine ending the process. Its message has no kFatalTail, because
    // the engine ends the process with its own message.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, native(dist) + "\\src\\help\\help.tcl.gz: invalid compressed data--crc error\n");
    // kohelp, written before the failure, is left in place; intro.txt, which comes after help.tcl,
    // is never started.
    EXPECT_EQ(read_file(drive('c') + "/Kovra4.3/bin/kohelp"), kFiles[0].content);
    EXPECT_FALSE(file_exists(drive('c') + "/Kovra4.3/src/help/doc/intro.txt"));
}

// With no lay_out, dist holds only the installer, so the first step, uncompressing install.lst.gz,
// fails with the message for a missing file.
TEST_F(InstallerRunTest, MissingListEndsInUncompress)
{
    RunResult r = install("\ny\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, native(dist) + "\\install.lst.gz: No such file or directory\n"
                     "fatal error: uncompress\n" + kFatalTail);
}

TEST_F(InstallerRunTest, NamesLeavingTheDestinationAreRefused)
{
    // Each list is paired with the name the refusal must quote: a leading .., a .. that climbs out
    // through bin, an absolute path, and a path with a drive letter.
    const std::pair<std::string, std::string> cases[] = {
        {"t\nD \"../escape\" \"755\"\n", "../escape"},
        {"t\nD \"bin\" \"755\"\nF \"bin/../../escape\" \"644\"\n", "bin/../../escape"},
        {"t\nF \"/tmp/escape\" \"644\"\n", "/tmp/escape"},
        {"t\nF \"C:/escape\" \"644\"\n", "C:/escape"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(remove_tree(home + "/.kovra"));
        // No files are needed: the list alone is enough, because the refusal comes before any .gz
        // is opened.
        lay_out(c.first, {});
        RunResult r = install("\ny\n");
        EXPECT_EQ(r.status, 1) << c.second;
        EXPECT_EQ(r.err, "fatal error: install.lst names a path outside the destination: "
                             + c.second + "\n" + kFatalTail);
        // The check comes before anything is uncompressed, so no file progress line appears.
        EXPECT_EQ(r.out.find("-uncompress file"), std::string::npos);
        EXPECT_FALSE(file_exists(drive('c') + "/escape"));
        EXPECT_FALSE(file_exists(home + "/.kovra/drive_c/escape"));
    }
}

TEST_F(InstallerRunTest, ComposedPathOverTheLimitIsRefused)
{
    /* D:\ + 100 characters, then '/' and a name of 160: over 255. */
    std::string dir = "D:/" + std::string(100, 'd');
    // "D:\" plus 100 letters is 103 characters. With "/" and 160 letters the composed path is 264,
    // over 255, while "ok" gives 103 + 1 + 2 = 106.
    std::string name = std::string(160, 'n');
    lay_out("t\nD \"ok\" \"755\"\nD \"" + name + "\" \"755\"\n", {});
    RunResult r = install(dir + "\ny\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fatal error: path longer than 255 characters: " + native(dir) + "/" + name
                         + "\n" + kFatalTail);
    // The records before the long one are carried out: ok exists, so the limit stops the run only
    // when the long record is reached.
    EXPECT_TRUE(file_exists(drive('d') + "/" + std::string(100, 'd') + "/ok"));
    EXPECT_EQ(r.out.find("-create directory: " + name), std::string::npos);
}

TEST_F(InstallerRunTest, InstallerDirectoryAtTheLimit)
{
    /* install.lst.gz beside the program makes dir + 15 characters. */
    for (size_t len : {240u, 241u}) {
        // deep is built from tmp.path to exactly len characters. With "/install.lst.gz" (15
        // characters), 240 gives 255, which is accepted, and 241 gives 256, which is refused.
        std::string deep = tmp.path;
        // Components of 50 characters (a slash and 49 letters) are added while more than 60
        // remain; the last component, minus its slash, fills the rest.
        while (len - deep.size() > 60)
            deep += "/" + std::string(49, 'p');
        deep += "/" + std::string(len - deep.size() - 1, 'q');
        ASSERT_EQ(deep.size(), len);
        // lay_out writes dist/install.lst.gz, and a copy is put beside the deep installer, which
        // reads the list from its own directory.
        lay_out("t\nD \"bin\" \"755\"\n", {});
        ASSERT_TRUE(copy_file(KV_INSTALL_EXE, deep + "/install", 0755));
        ASSERT_TRUE(copy_file(dist + "/install.lst.gz", deep + "/install.lst.gz", 0644));
        RunResult r = run({deep + "/install"}, "\ny\n\n", home);
        if (len == 240) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "fatal error: path longer than 255 characters: " + deep
                                 + "/install.lst.gz\n" + kFatalTail);
        }
    }
}

TEST_F(InstallerRunTest, InstallerPathTooLongForFindExec)
{
    std::string deep = tmp.path;
    // The directory grows by 41 characters until it passes 260, so the program path is beyond what
    // the installer can take. It then stops right after the banner, so one line of input is
    // enough.
    while (deep.size() < 260)
        deep += "/" + std::string(40, 'q');
    ASSERT_TRUE(copy_file(KV_INSTALL_EXE, deep + "/install", 0755));
    RunResult r = run({deep + "/install"}, "\n", home);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "fatal error: can't find directory of installation program\n" + kFatalTail);
}

/* ---- The installer's buffers at their limits and one past them --------- */

/*
 * The 127-character answer, the 254 characters that FindExec's 255-byte
 * buffer gives, and paths composed from list names at 255 characters.
 */

/* A relative name of exactly len characters, in components of at most 100. */
std::string name_of_length(size_t len, char fill)
{
    // 100-letter components and a slash are added while more than 101 characters remain, then one
    // last component. For example, 250 gives 100 + "/" + 100 + "/" + 48.
    std::string n;
    while (len - n.size() > 101)
        n += std::string(100, fill) + "/";
    return n + std::string(len - n.size(), fill);
}

/* The directories along a relative name, as list records of mode 755. */
std::string parent_records(const std::string &name)
{
    // One D record for the prefix before each slash, shortest first, so parents come before
    // children: "a/b/c" gives "a" and "a/b".
    std::string records;
    for (size_t p = name.find('/'); p != std::string::npos; p = name.find('/', p + 1))
        records += "D \"" + name.substr(0, p) + "\" \"755\"\n";
    return records;
}

TEST_F(InstallerRunTest, AnswerOfOneHundredTwentySevenCharactersAndOneMore)
{
    lay_out("t\nD \"bin\" \"755\"\n", {});
    // 127 - 3 = 124 letters after "D:/" are kept in both runs.
    const std::string kept = std::string(124, 'l');
    // At 128 the 125th letter is dropped, so both lengths land in the same directory; the check
    // that no directory with one more l exists proves the drop.
    for (size_t len : {127u, 128u}) {
        /* D:/ and letters: 127 characters are kept whole, a 128th is dropped. */
        const std::string answer = "D:/" + std::string(len - 3, 'l');
        RunResult r = install(answer + "\ny\n\n");
        EXPECT_EQ(r.status, 0) << len << ": " << r.err;
        EXPECT_NE(r.out.find("The directory D:\\" + kept + " doesn't yet exist\n"), std::string::npos)
            << len;
        EXPECT_NE(r.out.find("start the program \"D:\\" + kept + "\\bin\\kohelp\""), std::string::npos)
            << len;
        EXPECT_TRUE(file_exists(drive('d') + "/" + kept + "/bin")) << len;
        EXPECT_FALSE(file_exists(drive('d') + "/" + kept + "l")) << len;
        // Drive D is removed, so the 128 run must create the directory again and ask the create
        // question again.
        ASSERT_TRUE(remove_tree(drive('d')));
    }
}

TEST_F(InstallerRunTest, ProgramPathOfTwoHundredFiftyFourCharactersAndOneMore)
{
    lay_out("t\nD \"bin\" \"755\"\n", {});
    for (size_t len : {254u, 255u}) {
        /* The program's full path: a directory, then "/install". */
        std::string deep = tmp.path + "/p" + std::to_string(len);
        while (len - 8 - deep.size() > 60)
            deep += "/" + std::string(50, 'p');
        deep += "/" + std::string(len - 8 - deep.size() - 1, 'q');
        const std::string program = deep + "/install";
        ASSERT_EQ(program.size(), len);
        ASSERT_TRUE(copy_file(KV_INSTALL_EXE, program, 0755));
        RunResult r = run({program}, "\ny\n\n", home);
        EXPECT_EQ(r.status, 1) << len;
        if (len == 254) { /* found whole; the list beside it makes a path too long */
            // At 254, deep is 246 characters, and deep + "/install.lst.gz" is 261.
            EXPECT_EQ(r.err, "fatal error: path longer than 255 characters: " + deep
                                 + "/install.lst.gz\n" + kFatalTail);
        } else {
            EXPECT_EQ(r.err, "fatal error: can't find directory of installation program\n" + kFatalTail);
        }
    }
}

TEST_F(InstallerRunTest, DirectoryPathComposedOfTwoHundredFiftyFiveCharactersAndOneMore)
{
    /* Destination D:\o: "D:\o" + "/" + name. */
    for (size_t len : {255u, 256u}) {
        // The destination "D:\o" is 4 characters, and "/" makes 5, so a name of len - 5 makes a
        // path of exactly len: 250 for 255.
        const std::string name = name_of_length(len - 5, 'a');
        // parent_records makes every prefix first; each prefix is shorter, so only the full name
        // can cross the limit.
        lay_out("t\n" + parent_records(name) + "D \"" + name + "\" \"755\"\n", {});
        RunResult r = install("D:/o\ny\n\n");
        const bool created = file_exists(drive('d') + "/o/" + name);
        if (len == 255) {
            EXPECT_EQ(r.status, 0) << len << ": " << r.err;
            EXPECT_NE(r.out.find("-create directory: " + name + "\n"), std::string::npos) << len;
            EXPECT_TRUE(created) << len;
        } else {
            EXPECT_EQ(r.status, 1) << len;
            EXPECT_EQ(r.err, "fatal error: path longer than 255 characters: D:\\o/" + name + "\n"
                                 + kFatalTail) << len;
            EXPECT_EQ(r.out.find("-create directory: " + name + "\n"), std::string::npos) << len;
            EXPECT_FALSE(created) << len;
        }
        ASSERT_TRUE(remove_tree(drive('d')));
    }
}

TEST_F(InstallerRunTest, SourcePathComposedOfTwoHundredFiftyFiveCharactersAndOneMore)
{
    /* Source: the directory of the program, "/", the name and ".gz". */
    for (size_t len : {255u, 256u}) {
        // The source path adds "/" and ".gz", 4 characters, to dist and the name, hence len -
        // dist.size() - 4.
        const std::string name = name_of_length(len - dist.size() - 4, 'f');
        ASSERT_EQ((dist + "/" + name + ".gz").size(), len);
        // The file's content is written to product/ and its .gz under dist at the same deep name.
        lay_out("t\n" + parent_records(name) + "F \"" + name + "\" \"644\"\n",
                {{name, "content of a file\n", 0644}});
        RunResult r = install("D:/o\ny\n\n");
        const std::string installed = drive('d') + "/o/" + name;
        if (len == 255) {
            EXPECT_EQ(r.status, 0) << len << ": " << r.err;
            EXPECT_EQ(read_file(installed), "content of a file\n") << len;
        } else {
            EXPECT_EQ(r.status, 1) << len;
            EXPECT_EQ(r.err, "fatal error: path longer than 255 characters: " + dist + "/" + name
                                 + ".gz\n" + kFatalTail) << len;
            EXPECT_FALSE(file_exists(installed)) << len;
        }
        ASSERT_TRUE(remove_tree(drive('d')));
        // The fixture's top directory under dist is removed, so the next length builds its own
        // tree.
        ASSERT_TRUE(remove_tree(dist + "/" + name.substr(0, 100)));
    }
}

/* ---- Links, faults and an install cut off -------------------------------- */

/* Every regular file below root with its content and mode, for "nothing changed". */
std::string tree_state(const std::string &root)
{
    // Lists every entry below root, NUL-separated and sorted so the order is stable, each with its
    // name, raw mode in hex and size. When root is missing, the cd fails and the listing is empty.
    std::string listing = shell_output("cd '" + root + "' 2>/dev/null && find . -print0 | sort -z"
                                               " | xargs -0 stat -c '%n %f %s' --");
    return listing;
}

TEST_F(InstallerRunTest, NothingIsWrittenThroughALinkInTheDestination)
{
    lay_out(kList, kFiles);
    const std::string root = drive('c') + "/Kovra4.3";
    const std::string outside = tmp.path + "/outside";
    // Each case puts a symbolic link at a path the installer writes to: a D directory, an F file,
    // the list, or a link to nothing. It also gives the Windows-form path the refusal must name.
    const struct {
        const char *what;
        std::string link, target, refused;
    } cases[] = {
        {"bin is a link to a folder", "bin", outside + "/folder", "C:\\Kovra4.3\\bin"},
        {"a program is a link to a file", "bin/kohelp", outside + "/file", "C:\\Kovra4.3\\bin\\kohelp"},
        {"the list is a link to a file", "install.lst", outside + "/file", "C:\\Kovra4.3\\install.lst"},
        {"a link to nothing", "src/help/help.tcl", outside + "/none", "C:\\Kovra4.3\\src\\help\\help.tcl"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(remove_tree(home + "/.kovra"));
        ASSERT_TRUE(remove_tree(outside));
        ASSERT_TRUE(write_file(outside + "/file", "the user's own file\n"));
        ASSERT_TRUE(make_dirs(outside + "/folder"));
        ASSERT_TRUE(make_dirs(root + "/src/help"));
        ASSERT_EQ(chmod((outside + "/folder").c_str(), 0700), 0);
        ASSERT_EQ(chmod((outside + "/file").c_str(), 0600), 0);
        // In the bin case the link itself stands where the directory would be, so the real bin is
        // made only for the other cases.
        if (c.link != "bin") {
            ASSERT_TRUE(make_dirs(root + "/bin"));
        }
        ASSERT_EQ(symlink(c.target.c_str(), (root + "/" + c.link).c_str()), 0) << c.what;
        // A snapshot of outside before the run; the same listing afterwards means no name, mode or
        // size there changed.
        const std::string before = tree_state(outside);

        // The destination already exists, so there is no y and no Ok: the refusal must come first.
        RunResult r = install("\n");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "fatal error: refusing to write through a symbolic link: " + c.refused + "\n"
                             + kFatalTail)
            << c.what;
        EXPECT_EQ(tree_state(outside), before) << c.what;
        EXPECT_EQ(mode_of(outside + "/folder"), 0700) << c.what;
        // The link to nothing must not have made its target appear.
        EXPECT_FALSE(file_exists(outside + "/none")) << c.what;
    }
}

TEST_F(InstallerRunTest, LinksAboveTheDestinationAreTheUsersOwn)
{
    lay_out(kList, kFiles);
    /* D:\via\Kovra, where via is a link, and D:\alias, itself a link. */
    ASSERT_TRUE(make_dirs(tmp.path + "/real/Kovra"));
    ASSERT_TRUE(make_dirs(drive('d')));
    ASSERT_EQ(symlink((tmp.path + "/real").c_str(), (drive('d') + "/via").c_str()), 0);
    ASSERT_EQ(symlink((tmp.path + "/real/Kovra").c_str(), (drive('d') + "/alias").c_str()), 0);
    // via is a link above the destination and Kovra exists behind it, so no create question is
    // asked: the answer, then Ok.
    RunResult r = install("D:/via/Kovra\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_installed(tmp.path + "/real/Kovra", kFiles);
    // alias is itself the destination; success shows that only links below the destination are
    // refused.
    r = install("D:/alias\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(InstallerRunTest, FullDiskEndsTheRunNamingTheFile)
{
    lay_out(kList, kFiles);
    // fault_env names an operation, a part of a file name and a byte count; the checks below show
    // that writing intro.txt fails after 4096 bytes.
    RunResult r = run({dist + "/install"}, "\ny\n", home, false, 20,
                      fault_env("write:intro.txt:4096"));
    // The engine ends the process, naming the destination in Windows form and printing no
    // kFatalTail.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "C:\\Kovra4.3\\src\\help\\doc\\intro.txt: No space left on device\n");
    const std::string root = drive('c') + "/Kovra4.3";
    EXPECT_EQ(read_file(root + "/bin/kohelp"), kFiles[0].content);
    EXPECT_EQ(read_file(root + "/src/help/doc/intro.txt"), kFiles[2].content.substr(0, 4096))
        << "what was written stays";
    EXPECT_EQ(r.out.find("Installation ended"), std::string::npos);
}

TEST_F(InstallerRunTest, UnreadableSourceEndsTheRunNamingIt)
{
    lay_out(kList, kFiles);
    RunResult r = run({dist + "/install"}, "\ny\n", home, false, 20,
                      fault_env("read:intro.txt.gz:100"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, native(dist) + "\\src\\help\\doc\\intro.txt.gz: Input/output error\n");
    const std::string partial = read_file(drive('c') + "/Kovra4.3/src/help/doc/intro.txt");
    // compare() returns zero only when partial is a prefix of the real content, whatever its
    // length.
    EXPECT_EQ(kFiles[2].content.compare(0, partial.size(), partial), 0)
        << "what was decoded before the failure stays, and nothing else";

    /* A folder where a .gz should be. */
    ASSERT_TRUE(remove_tree(home + "/.kovra"));
    ASSERT_TRUE(remove_tree(dist + "/bin/kohelp.gz"));
    // A directory where bin/kohelp.gz should be makes reading that first F source fail with
    // EISDIR's message.
    ASSERT_TRUE(make_dirs(dist + "/bin/kohelp.gz"));
    r = install("\ny\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, native(dist) + "\\bin\\kohelp.gz: " + strerror(EISDIR) + "\n");
}

TEST_F(InstallerRunTest, FolderInPlaceOfAFileIsNotReplaced)
{
    lay_out(kList, kFiles);
    const std::string root = drive('c') + "/Kovra4.3";
    // help.tcl exists as a directory, so the installer warns as for a file and then fails with
    // EISDIR. The input is a single line feed because Kovra4.3 already exists.
    write_file(root + "/src/help/help.tcl/keep.txt", "kept");
    RunResult r = install("\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "warning: existing file C:\\Kovra4.3\\src\\help\\help.tcl is replaced\n"
                     "C:\\Kovra4.3\\src\\help\\help.tcl: " + std::string(strerror(EISDIR)) + "\n"
                     "fatal error: uncompress\n" + kFatalTail);
    EXPECT_EQ(read_file(root + "/src/help/help.tcl/keep.txt"), "kept");
    EXPECT_EQ(read_file(root + "/bin/kohelp"), kFiles[0].content) << "nothing is undone";
}

TEST_F(InstallerRunTest, InstallKilledHalfwayThenRunAgain)
{
    lay_out(kList, kFiles);
    // The process is killed after 10000 bytes of intro.txt; run() reports -1 because the installer
    // did not exit by itself.
    RunResult r = run({dist + "/install"}, "\ny\n", home, false, 20,
                      fault_env("kill:intro.txt:10000"));
    EXPECT_EQ(r.status, -1) << "killed";
    const std::string root = drive('c') + "/Kovra4.3";
    EXPECT_EQ(read_file(root + "/src/help/doc/intro.txt").size(), 10000u);

    // The cut-off run created the destination, so no y is needed. Every file is replaced, the
    // partial intro.txt included, with warnings only.
    r = install("\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + question("C:\\Kovra4.3") + kProgress + closing("C:\\Kovra4.3"));
    EXPECT_EQ(r.err, "warning: existing file C:\\Kovra4.3\\install.lst is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\bin\\kohelp is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\src\\help\\help.tcl is replaced\n"
                     "warning: existing file C:\\Kovra4.3\\src\\help\\doc\\intro.txt is replaced\n");
    expect_installed(root, kFiles);
}

} // namespace
