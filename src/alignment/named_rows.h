// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An alignment as a reader of a format with whole names gives it: n names
// and n rows of m bases each (upper case, one of the stored characters, not
// terminated), all from malloc, owned by the taker.
struct Named_rows {
    long n = 0, m = 0;
    char **names = nullptr;
    char **rows = nullptr;
};
