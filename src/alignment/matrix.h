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

// The encoded matrix of the current replicate, owned here: n rows of m state
// sets, as dna_makebin makes them. encode_rows makes them from mat, dropping
// any earlier ones; encoded_rows hands out the current table (row null when
// there is none). The replicate driver loads leaves from it; the best-tree
// stack gives a stored tree its leaves back from it.
struct Encoded_rows {
    unsigned char **row;
    long n, m;
};
Encoded_rows encode_rows(const Dataptr mat, Pxn_bool fifthstate);
Encoded_rows encoded_rows(void);
void free_encoded_rows(void);
void get_bootstrap_weights(long *weight_arr, long m, long extras);
