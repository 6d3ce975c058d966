/*
 * extent_test.cpp: the launcher's command-line splitter, the command line
 * that the POSIX layer rebuilds, the OEM code page, SetIcon's wait and
 * its window path limit, the fatal report and the message box.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>

#include "launcher/extent.h"
#include "cmd2argv_cases.h"
#include "fast_ticks.h"
#include "launcher_util.h"

static std::vector<std::string> Split(const std::string &line, bool *had_array = nullptr)
{
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    int argc = -1;
    char **argv = nullptr;
    cmd2argv(copy.data(), &argc, &argv);
    EXPECT_EQ(std::string(copy.data()), line) << "the line itself must not change";
    if (had_array)
        *had_array = argv != nullptr;
    std::vector<std::string> words;
    for (int i = 0; i < argc; i++) {
        words.push_back(argv[i]);
        free(argv[i]);
    }
    free(argv);
    return words;
}

TEST(LauncherCmd2argv, SplitsAsTheRulesSay)
{
    for (const Cmd2argvCase &c : kCmd2argvCases) {
        const std::vector<std::string> words(c.words, c.words + c.count);
        EXPECT_EQ(Split(c.line), words) << c.name << ": [" << c.line << "]";
    }
}

TEST(LauncherCmd2argv, EmptyLineGivesNoArray)
{
    bool had_array = true;
    EXPECT_TRUE(Split("", &had_array).empty());
    EXPECT_FALSE(had_array);
}

/* The POSIX command line must split back into the words the process got. */
TEST(LauncherCommandLine, RebuiltLineSplitsIntoTheSameWords)
{
    const std::vector<std::vector<std::string>> cases = {
        {"/opt/kovra/bin/kohelp"},
        {"/opt/k ovra/bin/kohelp", "first topic", "x"},
        {"kohelp", "", "tab\there", "a\nb", "plain"},
        {"kohelp", "\xe9t\xe9", " lead", "trail "},
    };
    for (const auto &words : cases) {
        std::vector<char *> argv;
        for (const std::string &w : words)
            argv.push_back(const_cast<char *>(w.c_str()));
        kv_save_args((int)argv.size(), argv.data());
        EXPECT_EQ(Split(GetCommandLineA()), words) << "line: [" << GetCommandLineA() << "]";
    }
}

/* The user's language from LC_ALL, LC_CTYPE, LANG: the first one set and not empty. */
TEST(LauncherOEMCP, FollowsTheUsersLanguageEvenWhereItsLocaleIsNotInstalled)
{
    setlocale(LC_ALL, "C");
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; i++) {
        const char *v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    struct Case {
        const char *vars[3]; /* nullptr: not set */
        UINT page;
    };
    const Case cases[] = {
        {{nullptr, nullptr, "de_DE.UTF-8"}, 850},
        {{"", "", "de_DE"}, 850},
        {{nullptr, "ru_RU.UTF-8", "de_DE.UTF-8"}, 866},
        {{"pl_PL.ISO-8859-2", "ru_RU.UTF-8", "de_DE.UTF-8"}, 852},
        {{"C", nullptr, "de_DE.UTF-8"}, 437},
        {{"", "el_GR.UTF-8", ""}, 737},
        {{nullptr, nullptr, nullptr}, 437},
        {{"", "", ""}, 437},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 3; i++) {
            if (c.vars[i])
                setenv(names[i], c.vars[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(GetOEMCP(), c.page) << (c.vars[0] ? c.vars[0] : "-") << " / "
                                      << (c.vars[1] ? c.vars[1] : "-") << " / "
                                      << (c.vars[2] ? c.vars[2] : "-");
        EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C") << "the program's locale changed";
    }
    for (int i = 0; i < 3; i++) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(LauncherOEMCP, LocaleNamesGiveTheirCodePages)
{
    struct Case { const char *locale; UINT page; };
    const Case cases[] = {
        {"C", 437}, {"POSIX", 437}, {"C.UTF-8", 437}, {"", 437}, {"en_US.UTF-8", 437},
        {"en_US", 437}, {"en_GB.UTF-8", 850}, {"de_DE.UTF-8", 850}, {"de_CH", 850},
        {"fr_FR.ISO-8859-1", 850}, {"pt_BR.UTF-8", 850}, {"pl_PL.UTF-8", 852},
        {"cs_CZ", 852}, {"ru_RU.KOI8-R", 866}, {"uk_UA.UTF-8", 866}, {"el_GR.UTF-8", 737},
        {"tr_TR.UTF-8", 857}, {"he_IL.UTF-8", 862}, {"ja_JP.UTF-8", 932},
        {"zh_CN.UTF-8", 936}, {"zh_TW.UTF-8", 950}, {"ko_KR.UTF-8", 949},
        {"ca_ES@valencia", 850}, {"english", 437}, {"deu", 437},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv_oem_code_page(c.locale), c.page) << "[" << c.locale << "]";
}

/*
 * SetIcon gives up on a window that never gets a frame only after 5000 ms
 * of its own, also when the 32-bit tick count wraps meanwhile: the clock
 * is set 1 s before the wrap.  (A deadline compared with the tick count
 * gave up at once there.)  The tick count runs fast meanwhile, so the
 * 5000 ms pass in a fraction of that.
 */
TEST(LauncherSetIcon, WaitsItsFiveSecondsAcrossTheTickCountsWrap)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    for (DWORD before_wrap : {1000u, 1u}) {
        kv_shift_tick_count(0u - before_wrap);
        DWORD start = GetTickCount();
        std::string thrown;
        {
            FastTicks fast;
            try {
                SetIcon(interp, ".noSuchWindow", "MAIN_ICON");
            } catch (const char *text) {
                thrown = text;
            }
        }
        DWORD passed = GetTickCount() - start;
        EXPECT_EQ(thrown, "error: id toplevel window");
        EXPECT_GE(passed, 5000u) << "gave up after " << passed << " ms, " << before_wrap
                                 << " ms before the wrap";
    }
    Tcl_DeleteInterp(interp);
}

/* Runs Panic in a child without a display: the text on stderr, exit code 1. */
TEST(LauncherPanic, ShowsThePercentTextVerbatimAndExitsWithOne)
{
    int status = -1;
    std::string err = PanicReport("100% sure: %d %s", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Fatal Error: 100% sure: %d %s\n");
}

/* Panic's 1024-byte buffer shows 1023 characters; a longer text is cut, not overrun. */
TEST(LauncherPanic, LongMessageIsCutNotOverrun)
{
    for (size_t len : {1023u, 1024u, 5000u}) {
        /* The last character differs, so a cut shows where it falls. */
        std::string text = std::string(len - 1, 'x') + "y";
        int status = -1;
        std::string err = PanicReport(text, &status);
        EXPECT_EQ(status, 1) << len;
        const std::string shown = len == 1023 ? text : std::string(1023, 'x');
        EXPECT_EQ(err, "Fatal Error: " + shown + "\n") << len;
    }
}

/*
 * SetIcon's 256-byte command "winfo id PATH " takes window paths of up to
 * 245 characters; a longer path names no window and is never handed to Tcl.
 */
namespace {

/*
 * A Tcl interpreter without Tk whose "winfo" notes the path it is asked
 * about and answers with a window id that the test chose.
 */
struct FakeWinfo {
    Tcl_Interp *interp = Tcl_CreateInterp();
    ~FakeWinfo() { Tcl_DeleteInterp(interp); }
    void answer(unsigned long id)
    {
        std::string script = "set ::asked {}\nproc winfo {what path} {"
                             " lappend ::asked $what $path; return " + std::to_string(id) + " }";
        ASSERT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp);
    }
    std::string asked() const { return Tcl_GetVar(interp, "asked", TCL_GLOBAL_ONLY); }
};

} // namespace

TEST(LauncherSetIcon, WindowPathOfTwoHundredFortyFiveCharactersAndOneMore)
{
    std::string display = start_xvfb();
    KV_REQUIRE_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);
    /* A frame with a window in it, as Tk makes for a toplevel. */
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    Window inner = XCreateSimpleWindow(d, frame, 0, 0, 32, 32, 0, 0, 0);
    XSync(d, False);

    for (size_t len : {245u, 246u}) {
        const std::string path = "." + std::string(len - 1, 'w');
        FakeWinfo tcl;
        tcl.answer(inner);
        std::string thrown;
        try {
            /* No icon of that name exists in this program.  Where no
             * window is found, the 5 s wait for one passes fast. */
            FastTicks fast;
            SetIcon(tcl.interp, path.c_str(), "NO_SUCH_ICON");
        } catch (const char *text) {
            thrown = text;
        }
        if (len == 245) {
            /* The whole path reached Tcl, and the frame of its window was found. */
            EXPECT_EQ(tcl.asked(), "id " + path);
            EXPECT_EQ(thrown, "error: load icon");
        } else {
            EXPECT_EQ(tcl.asked(), "");
            EXPECT_EQ(thrown, "error: id toplevel window");
        }
    }
    XDestroyWindow(d, frame);
    XCloseDisplay(d);
    stop_xvfb();
}

/* The box opens on the display with its caption as title and closes on Return. */
TEST(LauncherMessageBox, OpensOnTheDisplayAndClosesOnReturn)
{
    std::string display = start_xvfb();
    KV_REQUIRE_DISPLAY(display);
    KV_REQUIRE_PROGRAM("xdotool");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        int n = MessageBoxA(nullptr, "line one\nline two", "Kovra Box Test", MB_ICONERROR);
        _exit(n == IDOK ? 0 : 3);
    }
    /* Generous bounds (about 30 s each): a loaded machine maps windows slowly. */
    EXPECT_TRUE(wait_for_window(display, "Kovra Box Test", 30)) << "no box titled with the caption";
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the box must wait for the user";
    std::string key = "DISPLAY=" + display +
                      " xdotool search --onlyvisible --name '^Kovra Box Test$' windowfocus --sync key Return";
    pid_t done = 0;
    for (int i = 0; i < 600 && done == 0; i++) {
        /* A key that finds no box yet is pressed again; the box's end is what counts. */
        if (i % 10 == 0)
            run_shell(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_EQ(done, pid) << "Return did not close the box";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    stop_xvfb();
}
