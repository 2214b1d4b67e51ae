// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and bases of the alignment, in the layout that interleaved gives.

// Reads every name field into nayme and chars bases of every sequence into y,
// taking each row of y as its sequence is reached.
void inputdata(long chars);

// Whether ch, upper case, is one of the characters stored as bases.
bool is_base_char(char ch);
// The bad-base message for ch at position (from 1) of species (from 1).
[[noreturn]] void bad_base(char ch, long position, long species);
