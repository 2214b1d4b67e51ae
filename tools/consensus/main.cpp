// SPDX-License-Identifier: GPL-3.0-or-later
// pxn-consensus: one tree, with support, from a file of Newick trees or from
// tallies of them.
#include <string>
#include <vector>

#include "clade_tree.h"
#include "consensus.h"
#include "input.h"
#include "listing.h"
#include "options.h"
#include "output.h"
#include "report.h"
#include "tally.h"

namespace {

void run_trees(const Options &o, Input &in, Output &out)
{
    std::vector<long> reps;
    if (!o.report.empty())
        reps = read_report(o.report);
    Counts c;
    // A tally made without a report treats the whole file as one replicate. With a report the
    // replicates come from its table, and otherwise each tree counts 1.
    count_splits(in, reps, o.report, o.distinct, o.tally && reps.empty(), c);
    if (o.distinct) {
        write_distinct(in, c.tree_keys, out);
    } else if (o.splits || o.tally) {
        // The leaf sets cost further passes over the file, so they are built only for the two
        // outputs that list leaves. The consensus goes back to the file for itself.
        Split_sets sets(in.n);
        split_sets_of(in, c, sets);
        if (o.tally)
            write_tally(in, c, sets, out);
        else
            write_splits(in, c, sets, out);
    } else {
        // Every tree is whole before the first byte is written.
        std::string text;
        if (!o.support_on.empty()) {
            // The second argument only words the error message for a tree whose leaves differ from
            // those of the input.
            support_trees(in, "tree 1 of " + in.rd.path(), c, o.support_on, text);
        } else {
            Clade_tree tree(in.n);
            consensus_tree(in, c, o, tree);
            tree.write(text, in.names);
        }
        out.write(text);
    }
}

// Takes over the reader main opened to look at the head of the input, rather than opening that
// input again.
void run_tallies(const Options &o, Reader &first, Output &out)
{
    Leaves lv;
    Counts c;
    Split_sets sets;
    // Fills leaves, counts and leaf sets together, so no branch below has to go back to the trees
    // behind the tallies.
    read_tallies(first, o.inputs, lv, c, sets);
    if (o.tally) {
        write_tally(lv, c, sets, out);
    } else if (o.splits) {
        write_splits(lv, c, sets, out);
    } else {
        std::string text;
        if (!o.support_on.empty()) {
            support_trees(lv, "tally " + o.input, c, o.support_on, text);
        } else {
            Clade_tree tree(lv.n);
            consensus_of_sets(lv, c, sets, o, tree);
            tree.write(text, lv.names);
        }
        out.write(text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse_args(argc, argv);
    Input in(o.input);
    // The kind of input is found from its content, and check_input needs the answer. The output is
    // opened only after that check has returned.
    const bool tallies = in.rd.starts_with(TALLY_HEAD);
    check_input(o, tallies);
    Output out(o.output);
    if (tallies)
        run_tallies(o, in.rd, out);
    else
        run_trees(o, in, out);
    out.close();
    return 0;
}
