/*
 * run_test.cpp: the real kohelp and koedit, each copied into a temporary
 * tree bin/ beside a script of the test's own in src/, under a private
 * Xvfb display: the arguments the script sees, GuiInit's icon on the
 * frame window, the commands' failures, the fatal report without a
 * display, a missing script, and the help viewer on screen.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher_util.h"

namespace {

std::string g_display;

class LauncherRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_display = start_xvfb(); }
    static void TearDownTestSuite() { stop_xvfb(); }

    void SetUp() override { root = scratch.path; }

    /* Installs launcher ("kohelp" or "koedit") with script as its script. */
    std::string Install(const std::string &launcher, const std::string &script)
    {
        std::string part = launcher == "kohelp" ? "help" : "edit";
        std::string exe = root + "/bin/" + launcher;
        EXPECT_TRUE(make_dirs(root + "/src/" + part));
        EXPECT_TRUE(copy_file(launcher == "kohelp" ? KV_KOHELP : KV_KOEDIT, exe, 0755)) << exe;
        if (!script.empty()) {
            EXPECT_TRUE(write_file(root + "/src/" + part + "/" + part + ".tcl", script));
        }
        return exe;
    }

    ScratchDir scratch{"kv_launcher_"};
    std::string root;
};

/*
 * Script lines that keep the program and its windows until the test has
 * looked at them: the test says it is done by making the file "done"
 * beside the script.
 */
const char kHoldUntilDone[] = R"(
set ::done [file join [file dirname [info script]] done]
proc HoldUntilDone {} {
    if {[file exists $::done]} {exit 0}
    after 50 HoldUntilDone
}
HoldUntilDone
)";

/* Writes what the script got, one item a line, and ends the program. */
const char kArgvScript[] = R"(
set f [open [file join [file dirname [info script]] seen.txt] w]
fconfigure $f -encoding utf-8
puts $f [info nameofexecutable]
puts $f $argv0
puts $f $argc
foreach a $argv {puts $f <$a>}
close $f
exit 0
)";

struct ArgvCase {
    std::vector<std::string> words;
    std::string expect; /* the argument lines */
};

TEST_F(LauncherRun, ScriptSeesTheExecutableItsPathAndTheWords)
{
    KV_REQUIRE_DISPLAY(g_display);
    const ArgvCase cases[] = {
        {{}, "0\n"},
        {{"first topic", "x"}, "2\n<first topic>\n<x>\n"},
        {{""}, "1\n<>\n"},
        {{"ab\"cd"}, "2\n<ab>\n<cd>\n"},
        {{"-x", "t\tab"}, "2\n<-x>\n<t\tab>\n"},
        /* Tk's own options and their prefixes belong to the script too. */
        {{"-name", "x", "a", "b"}, "4\n<-name>\n<x>\n<a>\n<b>\n"},
        {{"-n", "x"}, "2\n<-n>\n<x>\n"},
        {{"-geometry", "10x10+5+5", "f.txt"}, "3\n<-geometry>\n<10x10+5+5>\n<f.txt>\n"},
        {{"-geom", "1x1"}, "2\n<-geom>\n<1x1>\n"},
        {{"-help"}, "1\n<-help>\n"},
        {{"-h"}, "1\n<-h>\n"},
        {{"--", "a"}, "2\n<-->\n<a>\n"},
        {{"a", "--", "-name", "y"}, "4\n<a>\n<-->\n<-name>\n<y>\n"},
        {{"-display", "nowhere:7"}, "2\n<-display>\n<nowhere:7>\n"},
        {{"-sync", "-use", "0x1"}, "3\n<-sync>\n<-use>\n<0x1>\n"},
        {{"a{b", "c\\d}", "$x [y]"}, "3\n<a{b>\n<c\\d}>\n<$x [y]>\n"},
    };
    for (const char *launcher : {"kohelp", "koedit"}) {
        std::string part = std::string(launcher) == "kohelp" ? "help" : "edit";
        std::string exe = Install(launcher, kArgvScript);
        for (const ArgvCase &c : cases) {
            std::vector<std::string> argv = {exe};
            argv.insert(argv.end(), c.words.begin(), c.words.end());
            RunResult r = RunProgram(argv, g_display, 20);
            ASSERT_EQ(r.status, 0) << r.err;
            std::string seen = read_file(root + "/src/" + part + "/seen.txt");
            std::string expect = exe + "\n" + root + "/bin/../src/" + part + "/" + part + ".tcl\n" +
                                 c.expect;
            EXPECT_EQ(seen, expect) << launcher;
            ASSERT_TRUE(remove_tree(root + "/src/" + part + "/seen.txt"));
        }
    }
}

/* The launcher started by a relative name still gives the script its full path. */
TEST_F(LauncherRun, RelativeStartGivesFullNames)
{
    KV_REQUIRE_DISPLAY(g_display);
    Install("kohelp", kArgvScript);
    RunResult r = RunProgram({"bin/kohelp", "a b"}, g_display, 20, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(root + "/src/help/seen.txt"),
              root + "/bin/kohelp\n" + root + "/bin/../src/help/help.tcl\n1\n<a b>\n");
}

/*
 * Under a locale whose encoding is not UTF-8, a launcher in a folder with
 * a non-ASCII name still finds its script: Tk gets the path in the
 * system's encoding, the one it decodes with.
 */
TEST_F(LauncherRun, ScriptIsFoundInAFolderWithANonAsciiNameUnderALatin1Locale)
{
    KV_REQUIRE_DISPLAY(g_display);
    const std::string folder = "\xc3\x9c" "bersetzung"; /* Übersetzung in UTF-8 */
    std::string base = root;
    root = base + "/" + folder;
    ASSERT_TRUE(make_dirs(root));
    std::string saved_lang = getenv("LANG") ? getenv("LANG") : "";
    std::string saved_all = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    for (const char *launcher : {"kohelp", "koedit"}) {
        std::string part = std::string(launcher) == "kohelp" ? "help" : "edit";
        std::string exe = Install(launcher, kArgvScript);
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        RunResult r = RunProgram({exe, "w"}, g_display, 20);
        setenv("LANG", saved_lang.c_str(), 1);
        setenv("LC_ALL", saved_all.c_str(), 1);
        EXPECT_EQ(r.status, 0) << launcher << ": " << r.err;
        EXPECT_EQ(r.err.find("couldn't read file"), std::string::npos) << r.err;
        std::string seen = read_file(root + "/src/" + part + "/seen.txt");
        EXPECT_NE(seen.find("\n1\n<w>\n"), std::string::npos) << launcher << " ran no script: " << seen;
    }
    root = base;
}

/*
 * Reads _NET_WM_ICON of the frame around a toplevel (Tk's wrapper, the
 * toplevel's parent): width, height, ARGB pixels; empty if the frame's
 * WM_HINTS has no icon pixmap.
 */
bool g_x_error;

/* A window that went away while it was read is a failed check, not a crash. */
int NoteXError(Display *, XErrorEvent *)
{
    g_x_error = true;
    return 0;
}

std::vector<unsigned long> ReadNetIcon(const std::string &display, unsigned long toplevel)
{
    std::vector<unsigned long> icon;
    Display *d = XOpenDisplay(display.c_str());
    if (!d)
        return icon;
    g_x_error = false;
    XErrorHandler old = XSetErrorHandler(NoteXError);
    Window root_w = 0, window = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, (Window)toplevel, &root_w, &window, &children, &count) || window == root_w) {
        XSetErrorHandler(old);
        XCloseDisplay(d);
        return icon;
    }
    if (children)
        XFree(children);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    Atom prop = XInternAtom(d, "_NET_WM_ICON", False);
    if (XGetWindowProperty(d, (Window)window, prop, 0, 4096, False, XA_CARDINAL, &type, &format,
                           &n, &after, &data) == Success && data && format == 32) {
        unsigned long *v = reinterpret_cast<unsigned long *>(data);
        /* Xlib hands 32-bit items in longs, sign-extended on 64-bit hosts. */
        for (unsigned long i = 0; i < n; i++)
            icon.push_back(v[i] & 0xFFFFFFFFul);
    }
    if (data)
        XFree(data);
    XWMHints *hints = XGetWMHints(d, (Window)window);
    if (!hints || !(hints->flags & IconPixmapHint))
        icon.clear();
    if (hints)
        XFree(hints);
    XSync(d, False);
    if (g_x_error)
        icon.clear();
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return icon;
}

/* The first image of an .ico file (4 bits, AND mask) as ARGB pixels, top row first. */
std::vector<unsigned long> DecodeIco(const std::string &ico)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(ico.data());
    std::vector<unsigned long> px;
    if (ico.size() != 22 + 744)
        return px;
    const unsigned char *bmp = p + 22, *pal = bmp + 40, *xr = pal + 64, *ar = xr + 512;
    px.push_back(32);
    px.push_back(32);
    for (int y = 0; y < 32; y++) {
        int row = 31 - y;
        for (int x = 0; x < 32; x++) {
            unsigned idx = (xr[row * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 15u;
            bool clear = (ar[row * 4 + x / 8] >> (7 - x % 8)) & 1;
            const unsigned char *c = pal + idx * 4;
            px.push_back(clear ? 0ul : 0xFF000000ul | (unsigned long)c[2] << 16 |
                                           (unsigned long)c[1] << 8 | c[0]);
        }
    }
    return px;
}

const char kIconScript[] = R"(
wm withdraw .
toplevel .tMain
set f [open [file join [file dirname [info script]] seen.txt] w]
puts $f [catch {GuiInit extra words} r]
puts $f [winfo id .tMain]
puts $f [catch {GuiGetOEMCP} r]$r
puts $f [catch {GuiGetOEMCP x} r]$r
close $f
exit 0
)";

TEST_F(LauncherRun, GuiInitPutsTheExecutablesIconOnTheFrame)
{
    KV_REQUIRE_DISPLAY(g_display);
    std::vector<unsigned long> icons[2];
    int k = 0;
    for (const char *launcher : {"kohelp", "koedit"}) {
        std::string part = std::string(launcher) == "kohelp" ? "help" : "edit";
        std::string script = kIconScript;
        /* Keep the window until the test has read its icon. */
        script.replace(script.find("exit 0"), 6, kHoldUntilDone);
        std::string exe = Install(launcher, script);
        std::string seen_path = root + "/src/" + part + "/seen.txt";
        BackgroundProgram program({exe}, {"DISPLAY=" + g_display});
        std::string seen;
        for (int i = 0; i < 200 && seen.size() < 4; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            seen = read_file(seen_path);
            if (seen.find("syntax") == std::string::npos)
                seen.clear();
        }
        ASSERT_FALSE(seen.empty()) << "the script did not report";
        std::vector<std::string> lines;
        for (size_t a = 0, b; (b = seen.find('\n', a)) != std::string::npos; a = b + 1)
            lines.push_back(seen.substr(a, b - a));
        ASSERT_EQ(lines.size(), 4u) << seen;
        EXPECT_EQ(lines[0], "0");
        EXPECT_TRUE(lines[2].size() > 1 && lines[2][0] == '0' &&
                    lines[2].find_first_not_of("0123456789") == std::string::npos) << lines[2];
        EXPECT_EQ(lines[3], "1syntax: GuiGetOEMCP");
        icons[k] = ReadNetIcon(g_display, strtoul(lines[1].c_str(), nullptr, 0));
        EXPECT_EQ(icons[k], DecodeIco(read_file(std::string(KV_ICON_DIR) + "/" + launcher + ".ico")))
            << launcher << ": frame icon differs from the embedded one";
        write_file(root + "/src/" + part + "/done", "");
        EXPECT_EQ(program.wait(20), 0);
        k++;
    }
    EXPECT_EQ(icons[0].size(), 2u + 32 * 32);
    EXPECT_NE(icons[0], icons[1]) << "the two launchers must have different pictures";
}

/*
 * The icon belongs to the program's windows for their whole life: a
 * toplevel made before GuiInit and one made after, a window with a menu,
 * one withdrawn and shown again, one iconified (Tk rewrites WM_HINTS
 * each time, without the icon).
 */
const char kEveryWindowScript[] = R"(
wm withdraw .
toplevel .tMain
menu .tMain.m
.tMain.m add cascade -label File -menu [menu .tMain.m.f]
.tMain configure -menu .tMain.m
toplevel .early
update
GuiInit
toplevel .late
update
after 300
wm withdraw .tMain
update
after 200
wm deiconify .tMain
update
wm iconify .early
update
wm title .late "Late window"
toplevel .last
update
after 500
update
set f [open [file join [file dirname [info script]] seen.txt] w]
foreach w {.tMain .early .late .last} {puts $f "$w [winfo id $w]"}
close $f
)";

TEST_F(LauncherRun, EveryToplevelKeepsTheIconForItsWholeLife)
{
    KV_REQUIRE_DISPLAY(g_display);
    /* The windows stay until the test has read their icons. */
    std::string exe = Install("koedit", std::string(kEveryWindowScript) + kHoldUntilDone);
    std::string seen_path = root + "/src/edit/seen.txt";
    BackgroundProgram program({exe}, {"DISPLAY=" + g_display});
    std::string seen;
    for (int i = 0; i < 400 && std::count(seen.begin(), seen.end(), '\n') < 4; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        seen = read_file(seen_path);
    }
    std::vector<unsigned long> want = DecodeIco(read_file(std::string(KV_ICON_DIR) + "/koedit.ico"));
    ASSERT_EQ(want.size(), 2u + 32 * 32);
    int windows = 0;
    for (size_t a = 0, b; (b = seen.find('\n', a)) != std::string::npos; a = b + 1) {
        std::string line = seen.substr(a, b - a);
        std::string name = line.substr(0, line.find(' '));
        unsigned long id = strtoul(line.substr(line.find(' ') + 1).c_str(), nullptr, 0);
        EXPECT_EQ(ReadNetIcon(g_display, id), want) << name << ": no icon, or another one";
        windows++;
    }
    EXPECT_EQ(windows, 4) << seen;
    write_file(root + "/src/edit/done", "");
    EXPECT_EQ(program.wait(20), 0);
}

/*
 * The launcher's clock runs ten times as fast (fast_clock.cpp), so its
 * 5000 ms on the tick count pass in 500 ms of the script's wall clock.
 */
TEST_F(LauncherRun, GuiInitWithoutMainWindowFailsAfterFiveSeconds)
{
    KV_REQUIRE_DISPLAY(g_display);
    std::string exe = Install("kohelp", "set t [clock milliseconds]\nset rc [catch GuiInit r]\n"
                                        "puts $rc|[expr {[clock milliseconds] - $t}]|$r\nexit 0\n");
    std::vector<std::string> env = preload_env(KV_FAST_CLOCK_LIB);
    env.push_back("KV_CLOCK_RATE=10");
    RunResult r = RunProgram({exe}, g_display, 20, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "1|");
    const std::string tail = "error: id toplevel window\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    /* It gives up only after its deadline, measured on the fast clock. */
    long ms = r.out.size() > 2 ? strtol(r.out.c_str() + 2, nullptr, 10) : 0;
    EXPECT_GE(ms, 495) << r.out;
    EXPECT_LT(ms, 4900) << "the clock did not run fast: " << r.out;
}

TEST_F(LauncherRun, FailingTkInitEndsInFatalErrorWithCodeOne)
{
    std::string exe = Install("koedit", "exit 0\n");
    RunResult r = RunProgram({exe}, "", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fatal Error: no display name and no $DISPLAY environment variable\n");
}

TEST_F(LauncherRun, MissingScriptGivesTksReport)
{
    KV_REQUIRE_DISPLAY(g_display);
    std::string exe = Install("kohelp", "");
    RunResult r = RunProgram({exe}, g_display, 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("couldn't read file \"" + root + "/bin/../src/help/help.tcl\""),
              std::string::npos) << r.err;
}

/* Starts the product's help viewer with words; true once a window titled title shows. */
bool HelpShows(const std::string &root, const std::string &exe, const std::vector<std::string> &words,
               const std::string &title)
{
    EXPECT_TRUE(copy_tree(KOVRA_SOURCE_DIR "/product/src/help", root + "/src/help"));
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), words.begin(), words.end());
    BackgroundProgram viewer(argv, {"DISPLAY=" + g_display});
    return wait_for_window(g_display, title, 20);
}

/* A topic named on the command line opens at once: by title or file name. */
TEST_F(LauncherRun, HelpViewerOpensTheNamedTopic)
{
    KV_REQUIRE_DISPLAY(g_display);
    std::string exe = Install("kohelp", "");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"The file editor"}, "The file editor - Kovra Help"},
        {{"installing"}, "Installing Kovra - Kovra Help"},
        {{"no such topic"}, "Introduction to Kovra - Kovra Help"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(HelpShows(root, exe, c.first, c.second)) << c.second;
}

/* The product's help viewer opens at the introduction. */
TEST_F(LauncherRun, HelpViewerShowsTheIntroduction)
{
    KV_REQUIRE_DISPLAY(g_display);
    KV_REQUIRE_PROGRAM("import");
    KV_REQUIRE_PROGRAM("convert");
    std::string exe = Install("kohelp", "");
    ASSERT_TRUE(copy_tree(KOVRA_SOURCE_DIR "/product/src/help", root + "/src/help"));
    BackgroundProgram viewer({exe}, {"DISPLAY=" + g_display});
    EXPECT_TRUE(wait_for_window(g_display, "Introduction to Kovra - Kovra Help", 20))
        << "no window shows the introduction";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string png = root + "/help_viewer.png";
    ASSERT_EQ(run_shell("DISPLAY=" + g_display + " import -window root '" + png + "'"), 0);
    /* The selected first list entry: Tk's grey selection band at the list's top. */
    std::string colours =
        shell_output("convert '" + png + "' -format '%[pixel:p{20,45}] %[pixel:p{400,600}]' info:");
    EXPECT_NE(colours.find(' '), std::string::npos) << colours;
    std::string listed = colours.substr(0, colours.find(' '));
    std::string outside = colours.substr(colours.find(' ') + 1);
    EXPECT_NE(listed, outside) << "the window is not drawn: " << colours;
}

} // namespace

namespace {

/* Runs the product's editor on file, appends text at its end, saves, ends. */
RunResult EditAndSave(const std::string &root, const std::string &exe, const std::string &file,
                      const std::string &append)
{
    std::string script = "source {" KOVRA_SOURCE_DIR "/product/src/edit/edit.tcl}\n"
                         "update\n"
                         ".tMain.text insert {end - 1 char} \"" + append + "\"\n"
                         "if {![Save .tMain]} {exit 3}\n"
                         "puts $Enc(.tMain)\n"
                         "exit 0\n";
    write_file(root + "/src/edit/edit.tcl", script);
    return RunProgram({exe, file}, g_display, 20);
}

TEST_F(LauncherRun, EditorKeepsEachFilesCharacterSetAndLineEnds)
{
    KV_REQUIRE_DISPLAY(g_display);
    std::string exe = Install("koedit", "exit 0\n");
    struct Case {
        const char *name, *before, *append, *after, *encoding;
    };
    /* The tests run in the "C" locale, whose OEM code page is 437; a file
     * that is not UTF-8 is read in the ANSI code page that goes with it. */
    const Case cases[] = {
        {"ansi.txt", "caf\xe9\r\nna\xefve\r\n", "\\u00fc", "caf\xe9\r\nna\xefve\r\n\xfc", "cp1252"},
        {"utf8.txt", "caf\xc3\xa9\nna\xc3\xafve\n", "\\u00fc", "caf\xc3\xa9\nna\xc3\xafve\n\xc3\xbc",
         "utf-8"},
        {"new.txt", nullptr, "\\u00e9t\\u00e9", "\xc3\xa9t\xc3\xa9", "utf-8"},
    };
    for (const Case &c : cases) {
        std::string file = root + "/" + c.name;
        if (c.before)
            write_file(file, c.before);
        RunResult r = EditAndSave(root, exe, file, c.append);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, std::string(c.encoding) + "\n") << c.name;
        EXPECT_EQ(read_file(file), c.after) << c.name;
    }
}

} // namespace
