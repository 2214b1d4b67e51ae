// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and bases of the alignment, in the layout that interleaved gives.

// Reads every name field into nayme and chars bases of every sequence into y,
// taking each row of y as its sequence is reached.
void inputdata(long chars);
