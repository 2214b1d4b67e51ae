// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/newick_name.h"

#include <array>
#include <cstring>

// The bytes that make a name unreadable to a Newick reader unquoted: blanks
// and control bytes (DEL among them) part it, the rest build the tree or
// quote.
constexpr auto needs_quotes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c <= 0x20; c++)
        t[static_cast<std::size_t>(c)] = true;
    t[0x7f] = true;
    for (const char *p = "()[]':;,"; *p != '\0'; p++)
        t[static_cast<unsigned char>(*p)] = true;
    return t;
}();

long trimmed_length(const char *name, long len)
{
    while (len > 0 && name[len - 1] == ' ')
        len--;
    return len;
}

bool newick_needs_quotes(const char *name, long len)
{
    for (long k = 0; k < len; k++)
        if (needs_quotes[static_cast<unsigned char>(name[k])])
            return true;
    return false;
}

long newick_name_of(const char *name, long len, char *out)
{
    len = trimmed_length(name, len);
    long w = 0;
    const bool q = newick_needs_quotes(name, len);
    if (q)
        out[w++] = '\'';
    for (long k = 0; k < len; k++) {
        if (name[k] == '\'')
            out[w++] = '\'';
        out[w++] = name[k];
    }
    if (q)
        out[w++] = '\'';
    out[w] = '\0';
    return w;
}

long newick_name(const char *title, char *out)
{
    return newick_name_of(title, static_cast<long>(std::strlen(title)), out);
}
