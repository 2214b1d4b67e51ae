// SPDX-License-Identifier: GPL-3.0-or-later
// pxn-consensus: one tree, with support, from a file of Newick trees.
#include <string>
#include <vector>

#include "clade_tree.h"
#include "consensus.h"
#include "input.h"
#include "listing.h"
#include "options.h"
#include "output.h"
#include "report.h"

int main(int argc, char **argv)
{
    const Options o = parse_args(argc, argv);
    std::vector<long> reps;
    if (!o.report.empty())
        reps = read_report(o.report);
    Input in(o.input);
    Counts c;
    count_splits(in, reps, o.report, o.distinct, c);

    Output out(o.output);
    if (o.distinct) {
        write_distinct(in, c.tree_keys, out);
    } else if (o.splits) {
        write_splits(in, c, out);
    } else {
        // Every tree is whole before the first byte is written.
        std::string text;
        if (!o.support_on.empty()) {
            support_trees(in, c, o.support_on, text);
        } else {
            Clade_tree tree(in.n);
            consensus_tree(in, c, o, tree);
            tree.write(text, in.names);
        }
        out.write(text);
    }
    out.close();
    return 0;
}
