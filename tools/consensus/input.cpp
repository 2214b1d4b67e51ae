// SPDX-License-Identifier: GPL-3.0-or-later
#include "input.h"

#include <cstdlib>

#include "listing.h"

namespace {

// The weight of each tree in turn: 1/k for the k trees of a replicate.
class Replicate_weights {
  public:
    explicit Replicate_weights(const std::vector<long> &reps)
        : reps_(reps), left_(reps.empty() ? 0 : reps[0])
    {
    }
    double next()
    {
        if (reps_.empty())
            return 1.0;
        while (left_ == 0 && rep_ < reps_.size())
            left_ = ++rep_ < reps_.size() ? reps_[rep_] : 0;
        if (rep_ >= reps_.size())
            return 0.0; // past the table: the count check ends the run
        left_--;
        return 1.0 / static_cast<double>(reps_[rep_]);
    }

  private:
    const std::vector<long> &reps_;
    std::size_t rep_ = 0;
    long left_;
};

// The total weight: trees, or replicates that wrote a tree.
double total_weight(const Input &in, const std::vector<long> &reps, const std::string &report)
{
    if (reps.empty())
        return static_cast<double>(in.trees());
    long listed = 0, counted = 0;
    for (const long k : reps) {
        listed += k;
        counted += k > 0;
    }
    if (listed != in.trees())
        fail("the replicate table of %s lists %ld trees in %ld replicates, but %s holds %ld trees",
             report.c_str(), listed, static_cast<long>(reps.size()), in.rd.path().c_str(),
             in.trees());
    return static_cast<double>(counted);
}

} // namespace

void count_splits(Input &in, const std::vector<long> &reps, const std::string &report,
                  bool whole_trees, Counts &c)
{
    Replicate_weights weights(reps);
    for (;;) {
        const std::int64_t offset = in.rd.offset();
        if (!read_tree(in.rd, in.names, in.trees() + 1, "tree 1", in.t))
            break;
        if (in.trees() == 0) {
            in.names.growing = false;
            in.n = in.names.size();
            const char *weak = std::getenv("PXN_CONSENSUS_WEAK_HASH"); // for the tests only
            in.keys.make(in.n, weak != nullptr ? std::atoi(weak) : 64);
        }
        const double weight = weights.next();
        tree_splits(in.t, in.keys, in.n, in.ts);
        if (whole_trees)
            c.tree_keys.push_back(whole_tree_key(in.ts));
        in.offset.push_back(offset);
        in.first_seq.push_back(c.table.size());
        for (const Split_key &key : in.ts.key)
            c.table.add(key, weight);
    }
    if (in.trees() == 0)
        fail("%s holds no tree", in.rd.path().c_str());
    c.total = total_weight(in, reps, report);
}
