/*
 * wine_cmdline.cpp: cmd2argv on a table of command lines, and the
 * start-up in WinMain on real Windows command lines: the test program
 * starts itself as a child with a chosen command line, the child runs
 * WinMain (Tk_MainEx being a double) and prints the Tk argument vector.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tcl_doubles.h"
#include "tests/launcher/cmd2argv_cases.h"
#include "wine_check.h"

/* The launcher's start-up, as kohelp has it. */
#define KV_SCRIPT_TAIL "../src/help/help.tcl"
#include "launcher/entry.inc"

namespace {

// Formats a word list for failure messages, for example two words a and b as "2 words: <a> <b>".
std::string Show(const std::vector<std::string> &words)
{
    std::string out = std::to_string(words.size()) + " words:";
    for (const std::string &w : words)
        out += " <" + w + ">";
    return out;
}

} // namespace

void TestCmd2argv()
{
    for (const Cmd2argvCase &c : kCmd2argvCases) {
        const std::vector<std::string> words(c.words, c.words + c.count);
        std::string name = std::string("cmd2argv: ") + c.name;
        // The line is copied, terminator included, into a writable buffer because cmd2argv takes
        // char*; it is compared with the case's line afterwards to detect changes.
        std::vector<char> line(c.line, c.line + strlen(c.line) + 1);
        // These starting values make a call that leaves its outputs untouched fail the check.
        int argc = -1;
        char **argv = nullptr;
        try {
            // cmd2argv reports errors by throwing a C string; such a case fails, and the loop
            // moves on.
            cmd2argv(line.data(), &argc, &argv);
        } catch (const char *text) {
            Check(false, name, std::string("threw ") + text);
            continue;
        }
        std::vector<std::string> got;
        bool inside = false; /* a word that points into the line itself */
        for (int i = 0; i < argc; i++) {
            got.emplace_back(argv[i]);
            // Every word must be its own allocation, because each one is passed to free below and
            // must not point into the line.
            inside |= argv[i] >= line.data() && argv[i] < line.data() + line.size();
        }
        bool same = got == words && argv != nullptr && !inside;
        // When the words match, the only possible failure left is a modified line, so the message
        // says just that.
        Check(same && strcmp(line.data(), c.line) == 0, name,
              same ? "the line was modified" : "got " + Show(got) + ", want " + Show(words));
        for (int i = 0; i < argc; i++)
            free(argv[i]);
        free(argv);
    }

    char empty[] = "";
    int argc = -1;
    // argv starts out non-null (the address of argc) so that the check proves the empty line sets
    // it to null.
    char **argv = reinterpret_cast<char **>(&argc);
    cmd2argv(empty, &argc, &argv);
    Check(argc == 0 && argv == nullptr, "cmd2argv: empty line gives count 0 and no array");
}

/* ---- Start-up ----------------------------------------------------------- */

/* The child: WinMain on this process's command line, the record on stdout. */
int RunStartupChild()
{
    // The reset means that only this WinMain's calls are printed.
    ResetTclLog();
    int status = WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0);
    printf("status=%d\n", status);
    printf("find=%s\n", TclLog.FoundExecutable.c_str());
    for (const std::string &call : TclLog.Calls)
        printf("call=%s\n", call.c_str());
    for (const std::string &arg : TclLog.TkArgv)
        printf("argv=%s\n", arg.c_str());
    // Reports whether the launcher installed its own Panic routine as Tcl's panic procedure.
    printf("panic=%s\n", TclLog.PanicProc == Panic ? "Panic" : "other");
    return 0;
}

namespace {

/* Runs the test program as the start-up child with the command line given. */
bool RunChild(const std::string &command, std::string &out)
{
    // The pipe is created inheritable, and then its read end is made non-inheritable, so that the
    // child receives only the write end as its stdout and stderr.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write_end;
    start.hStdError = write_end;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // The child inherits the variable at creation; removing it right afterwards leaves the
    // parent's environment as it was.
    SetEnvironmentVariableA("KV_STARTUP_CHILD", "1");
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &start, &process);
    SetEnvironmentVariableA("KV_STARTUP_CHILD", nullptr);
    // The parent closes its own write end so that ReadFile reports end of input once the child has
    // exited.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return false;
    }
    char chunk[512];
    DWORD got;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
        out.append(chunk, got);
    CloseHandle(read_end);
    // Waits for at most 30 seconds, and the child's exit code is not examined; only its printed
    // record counts.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::string plain;
    // Carriage returns are stripped so that the output can be compared with the expected text,
    // which uses "\n" only.
    for (char c : out)
        if (c != '\r')
            plain += c;
    out = plain;
    return true;
}

struct StartupCase {
    const char *Name;
    const char *Words;                     /* the command line after the program */
    // The entries come after argv0 (the full path) and argv1 (the script path).
    std::vector<std::string> ScriptWords;  /* Tk's argument entries 2 and later */
};

} // namespace

void TestStartup(const char *)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string full = self;
    for (char &c : full)
        if (c == '\\')
            c = '/';
    // The script path is the executable's directory with forward slashes plus KV_SCRIPT_TAIL; for
    // example, C:/t/w.exe gives C:/t/../src/help/help.tcl.
    std::string script = full.substr(0, full.rfind('/') + 1) + KV_SCRIPT_TAIL;

    const StartupCase cases[] = {
        {"program name alone gives two entries", "", {}},
        {"quoted word with a blank and a plain word", " \"first topic\" x", {"first topic", "x"}},
        {"two quotes and ab\"cd", " \"\" ab\"cd", {"", "ab", "cd"}},
    };
    for (const StartupCase &c : cases) {
        std::string name = std::string("start-up: ") + c.Name;
        std::string typed = std::string(self);
        std::string out;
        // The program path is quoted, and Words follows directly, so each non-empty Words begins
        // with a blank.
        if (!RunChild("\"" + typed + "\"" + c.Words, out)) {
            Check(false, name, "the child could not be started");
            continue;
        }
        // find= expects the path exactly as typed, with backslashes, while argv0 expects the
        // forward-slash form built above.
        std::string want = "status=0\nfind=" + typed +
                           "\ncall=Tcl_FindExecutable\ncall=Tcl_GetNameOfExecutable"
                           "\ncall=Tcl_SetPanicProc\ncall=Tcl_CreateInterp\ncall=Tk_MainEx\n"
                           "argv=" + full + "\nargv=" + script + "\n";
        for (const std::string &w : c.ScriptWords)
            want += "argv=" + w + "\n";
        want += "panic=Panic\n";
        Check(out == want, name, "child printed\n" + out + "want\n" + want);
    }
}
