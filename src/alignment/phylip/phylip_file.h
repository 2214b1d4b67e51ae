// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the whole of infile into the lower layer's state (reader_state.h).

// Opens infile, reads header, names and bases, closes it.
void dnapars_wrapper(void);
// The header counts, then the storage for them.
void doinit(void);
// Storage for the row pointers and spp names, and the size test of the rows,
// all before any name is read, so an impossible header fails here. The rows
// themselves are taken by inputdata.
void allocrest(void);
