#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a simulated DNA alignment in the one-line-per-sequence PHYLIP layout.

    bench/simulate.py TAXA SITES [SEED] > infile

The sequences evolve down a random tree (each leaf split in turn at random)
with a few random substitutions per branch, so that the data carry a tree.
"""
import random
import sys


def main():
    taxa, sites = int(sys.argv[1]), int(sys.argv[2])
    rnd = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    # About one change per site over the whole tree, spread over its branches.
    per_branch = max(1, round(sites / (2 * taxa) * 4))
    root = [rnd.choice("ACGT") for _ in range(sites)]
    leaves = [root]
    while len(leaves) < taxa:
        parent = leaves.pop(rnd.randrange(len(leaves)))
        for _ in range(2):
            child = parent[:]
            for _ in range(rnd.randint(0, 2 * per_branch)):
                child[rnd.randrange(sites)] = rnd.choice("ACGT")
            leaves.append(child)
    out = sys.stdout
    out.write(f"{taxa} {sites}\n")
    for i, seq in enumerate(leaves):
        out.write(f"T{i:<9d}"[:10] + "".join(seq) + "\n")


if __name__ == "__main__":
    main()
