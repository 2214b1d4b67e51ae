#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares the listing of pxn-consensus --splits with DendroPy's split counts.

    consensus_dendropy.py TREEFILE LISTING [REPORT]

With REPORT (pxn's saved output of a bootstrap run) each of the k trees of a
replicate weighs 1/k in the support, as in pxn-consensus. Prints what differs
and exits 1, or prints one line of figures.
"""
import re
import sys

import dendropy


def replicate_trees(path):
    ks, inside = [], False
    with open(path) as f:
        for line in f:
            w = line.split()
            if not inside:
                inside = w == ["Replicate:", "Rearrangements:", "Trees:", "Length:"]
            elif len(w) == 4 and all(x.isdigit() for x in w):
                ks.append(int(w[2]))
            else:
                break
    return ks


def names_of(text):
    return frozenset(m.replace("''", "'") if m[0] != "'" else m[1:-1].replace("''", "'")
                     for m in re.findall(r"'(?:[^']|'')*'|[^ ]+", text))


def main():
    tns = dendropy.TaxonNamespace()
    trees = dendropy.TreeList.get(path=sys.argv[1], schema="newick", taxon_namespace=tns,
                                  rooting="force-unrooted", preserve_underscores=True)
    total = len(trees)
    if len(sys.argv) > 3:
        ks = replicate_trees(sys.argv[3])
        i = 0
        for k in ks:
            for _ in range(k):
                trees[i].weight = 1.0 / k
                i += 1
        assert i == len(trees), "the report does not fit the trees"
        total = sum(1 for k in ks if k > 0)
    weighted = dendropy.SplitDistribution(taxon_namespace=tns, use_tree_weights=True)
    counted = dendropy.SplitDistribution(taxon_namespace=tns, use_tree_weights=False)
    for t in trees:
        weighted.count_splits_on_tree(t)
        counted.count_splits_on_tree(t)

    n = len(tns)
    first = trees[0].leaf_nodes()[0].taxon
    first_bit = tns.taxon_bitmask(first)
    full = tns.all_taxa_bitmask()
    theirs = {}
    for mask, count in counted.split_counts.items():
        side = full ^ mask if mask & first_bit else mask
        labels = frozenset(t.label for t in tns.bitmask_taxa_list(side))
        if 2 <= len(labels) <= n - 2:
            theirs[labels] = (round(count), 100.0 * weighted.split_counts[mask] / total)

    ours = {}
    with open(sys.argv[2]) as f:
        for line in f:
            count, pct, names = line.rstrip("\n").split("\t")
            ours[names_of(names)] = (int(count), float(pct))

    bad = []
    for split in sorted(set(theirs) | set(ours), key=sorted):
        a, b = ours.get(split), theirs.get(split)
        if a is None or b is None or a[0] != b[0] or abs(a[1] - b[1]) > 0.006:
            bad.append(f"{' '.join(sorted(split))}: pxn-consensus {a}, DendroPy {b}")
    if any(first.label in split for split in ours):
        bad.append(f"a split of pxn-consensus holds the first leaf {first.label}")
    if bad:
        print("\n".join(bad[:20]))
        sys.exit(1)
    print(f"{len(trees)} trees of {n} leaves, {len(ours)} splits: the same counts and support")


main()
