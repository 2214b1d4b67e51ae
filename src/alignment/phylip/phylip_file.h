// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the whole of infile into the lower layer's state (reader_state.h).
#include <cstdio>

// Reads header, names and bases from f (a pass over the alignment's bytes),
// then closes it.
void dnapars_wrapper(FILE *f);
// The header counts, then the storage for them.
void doinit(void);
// Storage for the row pointers and spp names, and the size test of the rows,
// all before any name is read, so an impossible header fails here. The rows
// themselves are taken by inputdata.
void allocrest(void);
