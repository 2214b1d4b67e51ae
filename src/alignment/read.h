// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alignment reader's upper layer: reads infile into a data matrix.
#include "alignment/matrix.h"
#include "pxn.h"

// Strict PHYLIP (10-character names) unless the command line says otherwise.
enum class Input_format { PHYLIP = 0, RELAXED = 1, FASTA = 2 };
extern Input_format input_format;

// The two header counts of infile; tests nothing.
void phylip_mat_dims_in(long *species_ptr, long *sites_ptr);
// The whole of infile in the chosen layout, with the limit tests. For FASTA
// the "header counts" are the number of records and the bases of the first.
Dataptr phylip_dna_matrin(Pxn_bool ileaved);
