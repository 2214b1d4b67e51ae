// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.h"

#include <cstring>

#include "support/fatal.h"

// Opens, closes and checks stdio streams, handing each failure to crash, so an opened stream is
// never null.
FILE *clnopen(const char *nam, const char *mod)
{
    FILE *fp = std::fopen(nam, mod);
    if (fp != nullptr)
        return fp;
    // Modes are compared whole: "rb" gets the general message at the end.
    if (std::strcmp(mod, "r") == 0)
        crash("cannot open file '%s' for reading", nam);
    if (std::strcmp(mod, "w") == 0)
        crash("cannot create file '%s'", nam);
    if (std::strcmp(mod, "a") == 0)
        crash("cannot open file '%s' for appending to", nam);
    crash("cannot open file '%s' with mode '%s'", nam, mod);
}

void clnclose(FILE *fp, const char *fnam)
{
    if (fp == nullptr)
        return;
    // Read before fclose, after which fp may not be used.
    if (std::ferror(fp))
        crash("file error on file '%s'", fnam);
    // fclose writes what is still buffered, so a full disk may show only here.
    if (std::fclose(fp) != 0)
        crash("cannot close file '%s'", fnam);
}

void check_stdout(void)
{
    if (std::fflush(stdout) != 0)
        crash("write error on standard output");
    if (std::ferror(stdout))
        crash("file error on standard output");
}
