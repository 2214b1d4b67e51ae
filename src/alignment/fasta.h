// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FASTA alignments, parsed by htslib's kseq into the reader's state
// (phylip/reader_state.h), so that the matrix is made from them as from a PHYLIP file.

// What a PHYLIP header would announce: the number of records and the bases
// of the first.
void fasta_dims_in(long *species_ptr, long *sites_ptr);
// Every record of infile_name into spp, chars, y and whole_names. A name is
// the header up to its first blank; the bases follow the PHYLIP rules
// (blanks and digits skipped, upper case, one of the stored characters).
// Records of another length than the first are fatal, never padded.
void fasta_read(void);
