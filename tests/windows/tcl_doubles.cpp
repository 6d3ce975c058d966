/*
 * tcl_doubles.cpp: test doubles of the Tcl and Tk routines the launcher
 * calls, so that the Wine test program links and runs without tcl86.dll
 * and tk86.dll.  They record the calls and answer from the interpreter's
 * settings; see tcl_doubles.h.
 */
#include "tcl_doubles.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// The one record that all the doubles share; each case resets it before calling the launcher, and
// then reads the calls and arguments back out of it.
TclRecord TclLog;

void ResetTclLog()
{
    // Assigning a fresh TclRecord restores every default at once: no calls, Events 0, EventFlags
    // -1, OnEvent null and TkInitArgv "(unset)".
    TclLog = TclRecord();
}

extern "C" {

void Tcl_FindExecutable(const char *argv0)
{
    TclLog.Calls.push_back("Tcl_FindExecutable");
    // A null argument is logged as "(null)" so that the start-up test can tell it apart from an
    // empty path.
    TclLog.FoundExecutable = argv0 ? argv0 : "(null)";
}

/* As the Windows Tcl library does: the module's own file name. */
const char *Tcl_GetNameOfExecutable(void)
{
    // The buffer is static so that the returned pointer outlives the call; each call overwrites
    // it, and a failed GetModuleFileNameA returns null instead.
    static char name[MAX_PATH];
    TclLog.Calls.push_back("Tcl_GetNameOfExecutable");
    if (GetModuleFileNameA(nullptr, name, sizeof name) == 0)
        return nullptr;
    return name;
}

void Tcl_SetPanicProc(Tcl_PanicProc *proc)
{
    TclLog.Calls.push_back("Tcl_SetPanicProc");
    TclLog.PanicProc = proc;
}

Tcl_Interp *Tcl_CreateInterp(void)
{
    TclLog.Calls.push_back("Tcl_CreateInterp");
    // The new interpreter starts with an empty result and TCL_OK for every status, and nothing
    // here deletes it.
    return new Tcl_Interp;
}

int Tcl_Init(Tcl_Interp *interp)
{
    TclLog.Calls.push_back("Tcl_Init");
    // Returns whatever status the case put into the interpreter, so one setting makes both
    // Tcl_Init and Tk_Init fail.
    return interp->InitStatus;
}

void Tcl_StaticPackage(Tcl_Interp *, const char *name, Tcl_PackageInitProc *init,
                       Tcl_PackageInitProc *safe_init)
{
    // Only the most recent package's init routines are kept, so a later call replaces the earlier
    // ones.
    TclLog.Calls.push_back(std::string("Tcl_StaticPackage ") + name);
    TclLog.PackageInit = init;
    TclLog.PackageSafeInit = safe_init;
}

Tcl_Command Tcl_CreateCommand(Tcl_Interp *, const char *name, Tcl_CmdProc *proc,
                              ClientData data, Tcl_CmdDeleteProc *delete_proc)
{
    std::string call = std::string("Tcl_CreateCommand ") + name;
    // The suffix makes a test's expected call list differ whenever the launcher passes client data
    // or a delete routine.
    if (data != nullptr || delete_proc != nullptr)
        call += " (with client data or delete routine)";
    TclLog.Calls.push_back(call);
    // Only these two command names are stored, in the slots that the header documents; any other
    // name is only logged.
    if (std::string(name) == "GuiInit")
        TclLog.Commands[0] = proc;
    else if (std::string(name) == "GuiGetOEMCP")
        TclLog.Commands[1] = proc;
    return reinterpret_cast<Tcl_Command>(proc);
}

const char *Tcl_GetStringResult(Tcl_Interp *interp)
{
    return interp->Result.c_str();
}

int Tcl_Eval(Tcl_Interp *interp, const char *script)
{
    // Whatever the script, the result becomes EvalReply; for example, with EvalReply "1234" a
    // query for a window id yields "1234".
    interp->Evals.push_back(script);
    interp->Result = interp->EvalReply;
    return interp->EvalStatus;
}

/* The object result is the interpreter's string result. */
Tcl_Obj *Tcl_GetObjResult(Tcl_Interp *interp)
{
    // The interpreter itself serves as its result object; Tcl_GetLongFromObj casts it back, so
    // only objects from here may be passed there.
    return reinterpret_cast<Tcl_Obj *>(interp);
}

int Tcl_GetLongFromObj(Tcl_Interp *, Tcl_Obj *obj, long *value)
{
    const std::string &text = reinterpret_cast<Tcl_Interp *>(obj)->Result;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets "0x1A" read as 26 and "017" as 15; an empty text, trailing characters as in
    // "12a", or an out-of-range value yields TCL_ERROR and leaves *value unchanged.
    long number = strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0)
        return TCL_ERROR;
    *value = number;
    return TCL_OK;
}

int Tcl_DoOneEvent(int flags)
{
    TclLog.EventFlags = flags;
    // The call count is 1-based and is passed to OnEvent, so a hook can act on a chosen call, such
    // as the third.
    int call = ++TclLog.Events;
    if (TclLog.OnEvent)
        TclLog.OnEvent(call);
    return 0;
}

void Tcl_AppendResult(Tcl_Interp *interp, ...)
{
    va_list args;
    va_start(args, interp);
    // A null pointer ends the list, and each text is appended, so a result of "before " plus
    // "syntax: x" gives "before syntax: x".
    while (const char *text = va_arg(args, const char *))
        interp->Result += text;
    va_end(args);
}

void Tcl_SetResult(Tcl_Interp *interp, char *text, Tcl_FreeProc *free_proc)
{
    // Only whether the text was marked volatile is logged; the text is always copied into Result,
    // and free_proc is never called.
    TclLog.Calls.push_back(free_proc == TCL_VOLATILE ? "Tcl_SetResult volatile"
                                                     : "Tcl_SetResult not volatile");
    interp->Result = text;
}

/* Tcl's headers make Tcl_GetVar and Tcl_SetVar these, with no element name. */
const char *Tcl_GetVar2(Tcl_Interp *interp, const char *name, const char *element, int flags)
{
    // Anything other than exactly TCL_GLOBAL_ONLY, or any element name, reads as an unset
    // variable.
    if (flags != TCL_GLOBAL_ONLY || element)
        return nullptr;
    auto var = interp->Vars.find(name);
    return var == interp->Vars.end() ? nullptr : var->second.c_str();
}

const char *Tcl_SetVar2(Tcl_Interp *interp, const char *name, const char *element, const char *value,
                        int flags)
{
    if (element)
        return nullptr;
    // The suffix appears in the log only when the flags are not exactly TCL_GLOBAL_ONLY.
    TclLog.Calls.push_back(std::string("Tcl_SetVar ") + name + "=" + value +
                           (flags == TCL_GLOBAL_ONLY ? "" : " (not global)"));
    interp->Vars[name] = value;
    // The returned pointer points into the stored string and stays valid until the variable is set
    // again.
    return interp->Vars[name].c_str();
}

/* The doubles' system encoding is UTF-8: the text is copied as it is. */
char *Tcl_UtfToExternalDString(Tcl_Encoding, const char *src, int length, Tcl_DString *ds)
{
    // A negative length means that the text runs up to its terminating NUL.
    size_t n = length < 0 ? strlen(src) : (size_t)length;
    ds->string = (char *)malloc(n + 1);
    memcpy(ds->string, src, n);
    ds->string[n] = '\0';
    ds->length = (int)n;
    ds->spaceAvl = (int)n + 1;
    return ds->string;
}

void Tcl_DStringFree(Tcl_DString *ds)
{
    // Memory is freed only when the string was moved out of the static space, as
    // Tcl_UtfToExternalDString always does here.
    if (ds->string != ds->staticSpace)
        free(ds->string);
    ds->string = ds->staticSpace;
    ds->length = 0;
    ds->spaceAvl = TCL_DSTRING_STATIC_SIZE;
    ds->staticSpace[0] = '\0';
}

void Tk_MainEx(int argc, char **argv, Tcl_AppInitProc *, Tcl_Interp *interp)
{
    // Logs the call and copies the argument vector, then returns at once without running any event
    // loop.
    TclLog.Calls.push_back(interp ? "Tk_MainEx" : "Tk_MainEx without interpreter");
    for (int i = 0; i < argc; i++)
        TclLog.TkArgv.push_back(argv[i]);
}

int Tk_Init(Tcl_Interp *interp)
{
    TclLog.Calls.push_back("Tk_Init");
    auto argv = interp->Vars.find("argv");
    // Records argv exactly as it stood when Tk_Init ran, so a test can check that it was emptied
    // beforehand.
    TclLog.TkInitArgv = argv == interp->Vars.end() ? "(unset)" : argv->second;
    return interp->InitStatus;
}

int Tk_SafeInit(Tcl_Interp *)
{
    return TCL_OK;
}

void Tk_InitConsoleChannels(Tcl_Interp *)
{
    TclLog.Calls.push_back("Tk_InitConsoleChannels");
}

int Tk_CreateConsoleWindow(Tcl_Interp *interp)
{
    TclLog.Calls.push_back("Tk_CreateConsoleWindow");
    // Returns the ConsoleStatus that the case chose, so console cases can make window creation
    // fail.
    return interp->ConsoleStatus;
}

}
