#!/usr/bin/python3
"""Whether two tree files hold one tree each with the same splits.

    bench/same_splits.py A B

Prints "same" or how many splits are in only one of them; read with
DendroPy, unrooted, underscores kept.
"""
import sys

import dendropy


def splits(path, tns):
    tree = dendropy.Tree.get(path=path, schema="newick", taxon_namespace=tns,
                             rooting="force-unrooted", preserve_underscores=True)
    tree.encode_bipartitions()
    n = len(tree.leaf_nodes())
    out = set()
    for b in tree.bipartition_encoding:
        mask = b.split_bitmask
        if mask & 1:  # the side without the first taxon of the namespace
            mask ^= tns.all_taxa_bitmask()
        if 2 <= bin(mask).count("1") <= n - 2:
            out.add(mask)
    return out


tns = dendropy.TaxonNamespace()
a, b = splits(sys.argv[1], tns), splits(sys.argv[2], tns)
if a == b:
    print(f"same ({len(a)} splits)")
else:
    print(f"differ: {len(a - b)} splits only in the first, {len(b - a)} only in the second")
