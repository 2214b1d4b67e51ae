// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include <cstdlib>

#include "listing.h"

namespace {

// The weight of each tree in turn: 1/k for the k trees of a replicate.
class Replicate_weights {
  public:
    // Holds a reference to reps, not a copy, so the table must outlive this object.
    explicit Replicate_weights(const std::vector<long> &reps)
        : reps_(reps), left_(reps.empty() ? 0 : reps[0])
    {
    }
    // Called once per tree, in file order. With reps {2, 0, 3} the calls return 1/2, 1/2, 1/3,
    // 1/3, 1/3 in units, and 0 from the sixth on.
    std::uint64_t next()
    {
        if (reps_.empty())
            return UNIT;
        // A loop, not a single step, because a replicate may list 0 trees and has to be passed
        // over. At the end of the table left_ stays 0 and rep_ equals the table's size.
        while (left_ == 0 && rep_ < reps_.size())
            left_ = ++rep_ < reps_.size() ? reps_[rep_] : 0;
        if (rep_ >= reps_.size())
            return 0; // past the table: the count check ends the run
        left_--;
        return tree_weight(static_cast<std::uint64_t>(reps_[rep_]));
    }

  private:
    const std::vector<long> &reps_;
    std::size_t rep_ = 0;
    long left_;
};

// The total weight: trees, or replicates that wrote a tree.
Wide total_weight(const Input &in, const std::vector<long> &reps, const std::string &report)
{
    if (reps.empty())
        return static_cast<Wide>(in.trees()) * UNIT;
    long listed = 0, counted = 0;
    for (const long k : reps) {
        listed += k;
        counted += k > 0;
    }
    // The weights were handed out by position in the table, so they mean something only if the
    // table accounts for exactly the trees read.
    if (listed != in.trees())
        fail("the replicate table of %s lists %ld trees in %ld replicates, but %s holds %ld trees",
             report.c_str(), listed, static_cast<long>(reps.size()), in.rd.path().c_str(),
             in.trees());
    // A replicate without trees gave no weight, so it is not counted: {2, 0, 3} lists 5 trees but
    // totals 2 units.
    return static_cast<Wide>(counted) * UNIT;
}

// The leaves of every split where it was seen first, in the order seen.
void first_sets(Input &in, const Counts &c, Split_sets &sets)
{
    std::vector<std::int32_t> leaves;
    for (long tree = 0; tree < in.trees() && sets.size() < c.table.size(); tree++) {
        // first_seq[tree] is the table's size before that tree was added, so the tree introduced
        // the splits from there up to end. With first_seq {0, 3, 3} and 5 splits, tree 1
        // introduced none and is not read again, while tree 2 introduced 3 and 4.
        const std::uint32_t end = tree + 1 < in.trees() ? in.first_seq[tree + 1] : c.table.size();
        if (in.first_seq[tree] == end)
            continue;
        in.read_again(tree);
        for (std::size_t k = 0; k < in.ts.key.size(); k++) {
            const Split_entry *e = c.table.find(in.ts.key[k]);
            // sets.size() is the number of the next split to store. The keys come in the order in
            // which count_splits added them, so new splits turn up in number order, and one
            // already stored has a lower number and is skipped.
            if (e == nullptr || e->seq != sets.size())
                continue;
            std::uint64_t *bits = sets.add();
            clade_leaves(in.t, in.ts, in.ts.node[k], leaves);
            for (const std::int32_t l : leaves)
                set_bit(bits, l);
        }
    }
    if (sets.size() != c.table.size())
        fail("%s changed while it was read", in.rd.path().c_str());
}

} // namespace

void Leaves::stop_growing()
{
    // From here on find_or_add returns -1 for an unknown name, which read_tree reports as a leaf
    // that does not belong.
    names.growing = false;
    n = names.size();
    const char *weak = std::getenv("PXN_CONSENSUS_WEAK_HASH"); // for the tests only
    keys.make(n, weak != nullptr ? std::atoi(weak) : 64);
}

void hash_clash(const std::string &path, const char *where, long number)
{
    fail("%s: %s %ld holds a split other than the one written under the same hash; the "
         "support cannot be trusted, so nothing was written (please report this)",
         path.c_str(), where, number);
}

void split_sets_of(Input &in, const Counts &c, Split_sets &sets)
{
    first_sets(in, c, sets);
    std::vector<std::int32_t> leaves;
    // One seek is enough: read_next goes on from where the last tree ended. There is an offset 0
    // because count_splits refuses a file without trees.
    in.rd.seek(in.offset[0]);
    for (long i = 0; i < in.trees(); i++) {
        in.read_next(i);
        for (std::size_t k = 0; k < in.ts.key.size(); k++) {
            const Split_entry *e = c.table.find(in.ts.key[k]);
            if (e == nullptr)
                fail("%s changed while it was read", in.rd.path().c_str());
            // The key holds the number of leaves: all of them within is all.
            const std::uint64_t *bits = sets.of(e->seq);
            clade_leaves(in.t, in.ts, in.ts.node[k], leaves);
            for (const std::int32_t l : leaves)
                if (!has_bit(bits, l))
                    hash_clash(in.rd.path(), "tree", i + 1);
        }
    }
}

void count_splits(Input &in, const std::vector<long> &reps, const std::string &report,
                  bool whole_trees, bool one_replicate, Counts &c)
{
    Replicate_weights weights(reps);
    for (;;) {
        // Taken before the read, so it is the point just after the last tree's ';', and any blanks
        // or comments ahead of this tree belong to its span.
        const std::int64_t offset = in.rd.offset();
        if (!read_tree(in.rd, in.names, in.trees() + 1, "tree 1", in.t))
            break;
        // Must come after the first tree is read, which names the leaves, and before tree_splits,
        // which needs n and the keys.
        if (in.trees() == 0)
            in.stop_growing();
        const std::uint64_t weight = weights.next();
        tree_splits(in.t, in.keys, in.n, in.ts);
        if (whole_trees)
            c.tree_keys.push_back(whole_tree_key(in.ts));
        in.offset.push_back(offset);
        in.first_seq.push_back(c.table.size());
        for (const Split_key &key : in.ts.key)
            c.table.add(key, weight, 1);
    }
    if (in.trees() == 0)
        fail("%s holds no tree", in.rd.path().c_str());
    c.total = total_weight(in, reps, report);
    c.trees = static_cast<std::uint64_t>(in.trees());
    // k is known only once the file has ended, hence the correction afterwards. Of 4 trees, a
    // split held by 3 ends with 3/4 of a total of one unit.
    if (one_replicate) {
        // Every tree counted 1: now each weighs 1/k of the one replicate.
        c.table.reweigh(tree_weight(c.trees));
        c.total = UNIT;
    }
}
