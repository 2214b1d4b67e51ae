// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/newick_out.h"

#include <cstdlib>
#include <cstring>

#include "literal_forms.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "support/newick_name.h"

// The outermost call writes the root; nested calls write the subtrees.
static Pxn_bool doneabsroot = PXN_FALSE;
static Pxn_bool usecomma = PXN_FALSE;

// The literal form: the name as Newick writes it, into a copy, then out.
static void print_name_literal(FILE *stream, const char *title)
{
    const long len = static_cast<long>(std::strlen(title));
    char *name = salloc(2 * len + 2, "temp. title");
    newick_name(title, name);
    std::fprintf(stream, "%s", name);
    std::free(name);
}

// The same bytes without a copy: 10000 trees are 10000 n names.
static void print_name_fast(FILE *stream, const char *title)
{
    const long end = trimmed_length(title, static_cast<long>(std::strlen(title)));
    if (!newick_needs_quotes(title, end)) {
        for (long k = 0; k < end; k++)
            putc_unlocked(title[k], stream);
        return;
    }
    putc_unlocked('\'', stream);
    for (long k = 0; k < end; k++) {
        if (title[k] == '\'')
            putc_unlocked('\'', stream);
        putc_unlocked(title[k], stream);
    }
    putc_unlocked('\'', stream);
}

static void print_name(FILE *stream, const char *title)
{
    if (LITERAL_FORMS)
        print_name_literal(stream, title);
    else
        print_name_fast(stream, title);
}

static void ur_print(FILE *stream, const Branch *barray, long root, char *const *names)
{
    if (!doneabsroot) {
        std::fprintf(stream, "(");
        print_name(stream, names[barray[root].object]);
        usecomma = PXN_TRUE;
        doneabsroot = PXN_TRUE;
        ur_print(stream, barray, barray[root].left, names);
        ur_print(stream, barray, barray[root].right, names);
        std::fprintf(stream, ");\n");
        if (std::ferror(stream))
            crash("file error when writing unrooted tree");
        usecomma = PXN_FALSE;
        doneabsroot = PXN_FALSE;
        return;
    }
    // A character at a time: the stream is checked once the tree is written.
    if (usecomma) {
        putc_unlocked(',', stream);
        putc_unlocked('\n', stream);
    }
    if (barray[root].object == UNSET) {
        putc_unlocked('(', stream);
        usecomma = PXN_FALSE;
        ur_print(stream, barray, barray[root].left, names);
        ur_print(stream, barray, barray[root].right, names);
        putc_unlocked(')', stream);
    } else {
        print_name(stream, names[barray[root].object]);
    }
    usecomma = PXN_TRUE;
}

void pxn_treeprint(FILE *stream, const Branch *barray, long root, char *const *names)
{
    ur_print(stream, barray, root, names);
}
