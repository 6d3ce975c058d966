/*
 * engine_ops.cpp: runs a sequence of compress() calls in one process and
 * prints each result, so that the window, the CRC register, the MTIME
 * and the other state the engine keeps carry from call to call as they do
 * in the installer and in mkdist.  Built twice: against the engine and
 * against its reference build without fast paths; the differential test
 * runs both on the same sequences and compares everything they leave.
 *
 * Usage: engine_ops OUTDIR OP...   with OP = MODE:SRC:DST.  A SRC or DST
 * that starts with '@' names a file in OUTDIR (so an operation can read
 * what an earlier one wrote); other paths are taken as they are.  The OP
 * "portable" makes the later ones run the engine's portable code where it
 * has a path for this processor's extensions.  The
 * paths of OUTDIR are printed as "OUT", so that both builds' reports
 * read alike.  A fatal engine error ends the process, as it does anywhere.
 */
#include "engine/cpu_features.h"
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: engine_ops OUTDIR MODE:SRC:DST...\n");
        return 2;
    }
    const std::string outdir = argv[1];
    auto resolve = [&](const std::string &p) { return p[0] == '@' ? outdir + "/" + p.substr(1) : p; };
    for (int i = 2; i < argc; i++) {
        const std::string op = argv[i];
        if (op == "portable") {
            cpu_features_portable_only(true);
            continue;
        }
        size_t c1 = op.find(':'), c2 = op.find(':', c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos) {
            fprintf(stderr, "bad operation %s\n", op.c_str());
            return 2;
        }
        const int mode = atoi(op.substr(0, c1).c_str());
        const std::string src = resolve(op.substr(c1 + 1, c2 - c1 - 1));
        const std::string dst = resolve(op.substr(c2 + 1));
        const int status = compress(src.c_str(), dst.c_str(), mode);
        printf("%s -> %d\n", op.c_str(), status);
        fflush(stdout);
    }
    return 0;
}
