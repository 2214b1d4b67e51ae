#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns an alignment into a supermatrix with most cells missing.

    bench/simulate.py TAXA SITES SEED | bench/mask_genes.py GENES PRESENT [SEED] > infile

The columns are cut into GENES blocks of equal width; each sequence keeps
each block with probability PRESENT (at least one block) and has '-' in the
others, as when sequences of different genes are joined.
"""
import random
import sys


def main():
    genes, present = int(sys.argv[1]), float(sys.argv[2])
    rnd = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    lines = sys.stdin.read().splitlines()
    taxa, sites = map(int, lines[0].split())
    cuts = [sites * g // genes for g in range(genes + 1)]
    out = [lines[0]]
    for line in lines[1 : taxa + 1]:
        name, seq = line[:10], list(line[10:])
        keep = [rnd.random() < present for _ in range(genes)]
        if not any(keep):
            keep[rnd.randrange(genes)] = True
        for g in range(genes):
            if not keep[g]:
                seq[cuts[g] : cuts[g + 1]] = "-" * (cuts[g + 1] - cuts[g])
        out.append(name + "".join(seq))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
