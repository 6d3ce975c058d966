/*
 * tcltk.h: the calls into the Tcl 8.4 and Tk 8.4 DLLs that the launcher
 * makes on Windows, declared from the way the launcher uses them.
 *
 * The interpreter and its objects stay opaque: the launcher only hands
 * their pointers back to the libraries.  Every routine here is exported
 * by tcl84.dll or tk84.dll with the C calling convention and is listed in
 * tcl84.def or tk84.def beside this header, from which the build makes
 * the import libraries.
 */
#ifndef KOVRA_LAUNCHER_WINDOWS_TCLTK_H
#define KOVRA_LAUNCHER_WINDOWS_TCLTK_H

extern "C" {

typedef struct Tcl_Interp Tcl_Interp;
typedef struct Tcl_Obj Tcl_Obj;
typedef struct Tcl_Command_ *Tcl_Command;
typedef void *ClientData;
typedef struct Tcl_Encoding_ *Tcl_Encoding;

/* Results of commands and of the libraries' routines. */
#define TCL_OK 0
#define TCL_ERROR 1

/* Tcl_DoOneEvent: handle a pending event if there is one, do not wait. */
#define TCL_DONT_WAIT (1 << 1)

typedef int Tcl_CmdProc(ClientData data, Tcl_Interp *interp, int argc, const char *argv[]);
typedef void Tcl_CmdDeleteProc(ClientData data);
typedef int Tcl_AppInitProc(Tcl_Interp *interp);
typedef int Tcl_PackageInitProc(Tcl_Interp *interp);
typedef void Tcl_PanicProc(const char *format, ...);
typedef void Tcl_FreeProc(char *block);

/* Tcl_SetResult: the library copies the text before the call returns. */
#define TCL_VOLATILE ((Tcl_FreeProc *)1)

/* Tcl_GetVar, Tcl_SetVar: the variable of the global namespace. */
#define TCL_GLOBAL_ONLY 1

/* A growing string, kept by the caller; Tcl_DStringFree releases its heap part. */
#define TCL_DSTRING_STATIC_SIZE 200
typedef struct Tcl_DString {
    char *string;
    int length;
    int spaceAvl;
    char staticSpace[TCL_DSTRING_STATIC_SIZE];
} Tcl_DString;

/* ---- tcl84.dll -------------------------------------------------------- */

void Tcl_FindExecutable(const char *argv0);
const char *Tcl_GetNameOfExecutable(void);
void Tcl_SetPanicProc(Tcl_PanicProc *proc);
Tcl_Interp *Tcl_CreateInterp(void);
int Tcl_Init(Tcl_Interp *interp);
void Tcl_StaticPackage(Tcl_Interp *interp, const char *name, Tcl_PackageInitProc *init,
                       Tcl_PackageInitProc *safe_init);
Tcl_Command Tcl_CreateCommand(Tcl_Interp *interp, const char *name, Tcl_CmdProc *proc,
                              ClientData data, Tcl_CmdDeleteProc *delete_proc);
const char *Tcl_GetStringResult(Tcl_Interp *interp);
int Tcl_Eval(Tcl_Interp *interp, const char *script);
Tcl_Obj *Tcl_GetObjResult(Tcl_Interp *interp);
int Tcl_GetLongFromObj(Tcl_Interp *interp, Tcl_Obj *obj, long *value);
int Tcl_DoOneEvent(int flags);
/* Appends each text up to a null pointer to the interpreter's result. */
void Tcl_AppendResult(Tcl_Interp *interp, ...);
void Tcl_SetResult(Tcl_Interp *interp, char *text, Tcl_FreeProc *free_proc);
const char *Tcl_GetVar(Tcl_Interp *interp, const char *name, int flags);
const char *Tcl_SetVar(Tcl_Interp *interp, const char *name, const char *value, int flags);
/* Text in UTF-8 into an encoding (the system's for a null one). */
char *Tcl_UtfToExternalDString(Tcl_Encoding encoding, const char *src, int length, Tcl_DString *ds);
void Tcl_DStringFree(Tcl_DString *ds);

/* ---- tk84.dll --------------------------------------------------------- */

void Tk_MainEx(int argc, char **argv, Tcl_AppInitProc *init, Tcl_Interp *interp);
int Tk_Init(Tcl_Interp *interp);
int Tk_SafeInit(Tcl_Interp *interp);
void Tk_InitConsoleChannels(Tcl_Interp *interp);
int Tk_CreateConsoleWindow(Tcl_Interp *interp);

}

#endif
