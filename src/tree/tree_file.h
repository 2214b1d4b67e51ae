// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tree file. It is written under a temporary name beside outtree and
// renamed over it only when complete, so neither a failed write nor a signal
// ever leaves a cut-short outtree. An outtree that is not a regular file (a
// link, a device, a FIFO) is written in place, as clnopen would.
#include <cstdio>

// The tree file's name, as outtree_open was given it ("outtree" before). The
// messages below name it; "outtree.partial" is its name with ".partial".
extern const char *outtree_name;

// Opens the tree file name; fatal "cannot create file 'outtree'" as in
// clnopen.
FILE *outtree_open(const char *name);
// Everything written to fp so far, and flushed, is the trees of finished
// replicates: a signal keeps those.
void outtree_replicate_done(FILE *fp);
// As clnclose(fp, "outtree"), then puts the file in place.
void outtree_close(FILE *fp);

// For crash, after its message (outtree_open registers it): puts the
// finished replicates' trees in place, or, when a write failed or no
// replicate finished, removes them, keeps the old outtree and says so.
void outtree_settle(void);

// SIGINT, SIGTERM, SIGHUP and SIGPIPE, unless ignored when the run began:
// keep the finished replicates' trees in outtree.partial (or drop the
// temporary file when there are none), leave outtree as it was, say so in one
// line on stderr, and end the process by the signal.
void outtree_catch_signals(void);
