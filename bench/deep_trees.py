#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes Newick trees of many leaves, one a line, for pxn-consensus.

    bench/deep_trees.py caterpillar LEAVES [TREES [SWAPS [SEED]]] > trees.tre
    bench/deep_trees.py random LEAVES [TREES [SEED]] > trees.tre

caterpillar: the deepest tree there is, (((t1,t2),t3),t4)..., as deep as it
has leaves; each tree swaps SWAPS random pairs of neighbours
along the spine (default 0: the same tree each time), so that trees share most
but not all splits. random: each leaf joins a random edge of the tree so far.
"""
import random
import sys


def caterpillar(order):
    return "(" * (len(order) - 1) + order[0] + "".join("," + t + ")" for t in order[1:]) + ";"


def random_tree(names, rnd):
    # Children lists; a new leaf and a new inner node go on a random edge.
    kids = {0: [1, 2]}
    label = {1: names[0], 2: names[1]}
    parent = {1: 0, 2: 0}
    nodes = [1, 2]
    nxt = 3
    for name in names[2:]:
        below = rnd.choice(nodes)
        above = parent[below]
        mid, leaf = nxt, nxt + 1
        nxt += 2
        kids[above][kids[above].index(below)] = mid
        kids[mid] = [below, leaf]
        parent[mid], parent[below], parent[leaf] = above, mid, mid
        label[leaf] = name
        nodes += [mid, leaf]
    out, stack = [], [(0, 0)]
    while stack:
        node, i = stack.pop()
        if node in label:
            out.append(label[node])
        elif i < len(kids[node]):
            if i == 0:
                out.append("(")
            else:
                out.append(",")
            stack.append((node, i + 1))
            stack.append((kids[node][i], 0))
        else:
            out.append(")")
    return "".join(out) + ";"


def main():
    kind, leaves = sys.argv[1], int(sys.argv[2])
    trees = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    names = [f"t{i}" for i in range(1, leaves + 1)]
    out = sys.stdout
    if kind == "caterpillar":
        swaps = int(sys.argv[4]) if len(sys.argv) > 4 else 0
        rnd = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
        for _ in range(trees):
            order = names[:]
            for _ in range(swaps):
                i = rnd.randrange(1, leaves - 1)
                order[i], order[i + 1] = order[i + 1], order[i]
            out.write(caterpillar(order) + "\n")
    elif kind == "random":
        rnd = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
        for _ in range(trees):
            order = names[:]
            rnd.shuffle(order)
            out.write(random_tree(order, rnd) + "\n")
    else:
        sys.exit(f"unknown kind {kind}")


main()
