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

// The state set of one stored base; 0 for a character that is not one.
unsigned char base_code(char base, Pxn_bool fifthstate);
void dna_makebin(const Dataptr mat, Pxn_bool fifthstate, unsigned char **enc_mat);

// An encoded matrix: n rows of m state sets, as dna_makebin makes them. The
// replicate makes one, hands it to what loads leaves from it (the search, the
// best-tree stack, the finish) and frees it when its trees are written.
struct Encoded_rows {
    unsigned char **row;
    long n, m;
};
Encoded_rows encode_rows(const Dataptr mat, Pxn_bool fifthstate);
// Frees the rows and leaves *rows empty (row null).
void free_encoded_rows(Encoded_rows *rows);
void get_bootstrap_weights(long *weight_arr, long m, long extras);
