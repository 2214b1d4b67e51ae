// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: options in place of the dialogue's answers, parsed by
// CLI11, handed back whole for main to pass on.
#include "alignment/source.h"
#include "pxn.h"
#include "run/dialogue.h"

struct Options {
    Answers answers;
    Alignment_source alignment; // options set, format found unless --format
    const char *outtree = "outtree";
    long keep = MAX_TREES; // most trees any store of the run holds
    bool quiet = false;    // no progress lines
};

// With no arguments returns false at once: the dialogue asks. --help (-h)
// or --version (-V) alone prints the usage or the version and exits 0.
// Options fill *given and return true; a bad one prints an error and the
// usage hint on standard error and exits 2, all before anything is read or
// written.
bool command_line(int argc, char **argv, Options *given);
