// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data matrix, constant columns, state sets and bootstrap weights.
#include "pxn.h"

struct data {
    char **row; // n + 1 entries, row[n] null; each m bases and a NUL
    long m;
    long n;
    char **rowtitle; // n + 1 entries; each a name as read (the 10-character field of
                     // strict PHYLIP, or whole) and a NUL
};
typedef data *Dataptr;

// The run's matrix, owned by main.
extern Dataptr matrix;

Dataptr matalloc(const long n);
void rowfree(Dataptr matrix);
void matchange(Dataptr matrix);
long getminlen(const Dataptr matrix);

void dna_makebin(const Dataptr mat, Pxn_bool fifthstate, unsigned char **enc_mat);
void get_bootstrap_weights(long *weight_arr, long m, long extras);
