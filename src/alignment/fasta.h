// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FASTA alignments, parsed by htslib's kseq from the loaded bytes.
#include "alignment/named_rows.h"
#include "alignment/source.h"

// What a PHYLIP header would announce: the number of records and the bases
// of the first.
void fasta_dims_in(const Alignment_source &src, long *species_ptr, long *sites_ptr);
// Every record. A name is the header up to its first blank; the bases
// follow the PHYLIP rules (blanks and digits skipped, upper case, one of the
// stored characters). Records of another length than the first are fatal,
// never padded; so are a byte-order mark and line ends of carriage returns
// alone, which would hide the records.
Named_rows fasta_read(const Alignment_source &src);
