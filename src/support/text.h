// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 0 if the strings are equal ignoring case, 1 otherwise: an equality test.
long cistrcmp(const char *s1, const char *s2);
