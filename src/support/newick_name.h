// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A name as Newick text holds it: the one rule of pxn's tree file and of
// pxn-consensus. Uses nothing else, so the tools link it alone.

// len without the blanks at the end of name[0..len).
long trimmed_length(const char *name, long len);
// Whether a Newick reader would split or misread name[0..len) unquoted: it
// holds a byte up to 0x20, DEL (0x7f) or one of ( ) [ ] ' : ; ,.
bool newick_needs_quotes(const char *name, long len);
// name[0..len) as outtree holds it: without its trailing blanks, and, where
// newick_needs_quotes, in single quotes with each quote doubled. out needs
// room for 2 * len + 3 bytes; returns the length written before the NUL.
long newick_name_of(const char *name, long len, char *out);
// The same for a NUL-terminated title.
long newick_name(const char *title, char *out);
