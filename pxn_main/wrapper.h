// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alignment reader's upper layer: reads infile into a data matrix.
#include "datops.h"
#include "pxn.h"

// The two header counts of infile; tests nothing.
void phylip_mat_dims_in(long *species_ptr, long *sites_ptr);
// The whole of infile in the chosen layout, with the limit tests.
Dataptr phylip_dna_matrin(Pxn_bool ileaved);
