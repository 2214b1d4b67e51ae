// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alignment reader's upper layer: an alignment, in whichever format
// its source is, into a data matrix.
#include "alignment/matrix.h"
#include "alignment/source.h"
#include "pxn.h"

// The two header counts of a PHYLIP file, untested, or for FASTA and NEXUS
// the number of sequences and the sites of the first. Loads the bytes, and
// finds the format where it was not given.
void phylip_mat_dims_in(Alignment_source *src, long *species_ptr, long *sites_ptr);
// The whole alignment in the layout given (for PHYLIP), with the limit tests
// and the test that names differ; the bytes are dropped once it is read.
// With options, a strict PHYLIP file that fails but reads as relaxed PHYLIP
// is said to, after the message.
Dataptr phylip_dna_matrin(const Alignment_source &src, Pxn_bool ileaved);
