// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NEXUS alignments, parsed by the NEXUS Class Library (NCL) from the loaded
// bytes: the first DATA or CHARACTERS block, of DNA or RNA, sequential or
// interleaved, with the taxa it names.
#include "alignment/named_rows.h"
#include "alignment/source.h"

// Parses the bytes once; the counts of the block pxn reads.
void nexus_dims_in(const Alignment_source &src, long *species_ptr, long *sites_ptr);
// That block's rows, each state set as its IUPAC letter ('-' a gap, '?'
// missing), and its taxon labels with NEXUS's blanks written as '_', the
// form NEXUS takes as the same name and Newick needs no quotes for.
Named_rows nexus_read(const Alignment_source &src);
