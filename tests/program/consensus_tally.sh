#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tallies of pxn-consensus against the trees they stand for: bootstrap jobs
# of one replicate each, run by the built pxn, each reduced to a tally; every
# mode over the tallies (given one by one, concatenated, or merged into one
# tally) must write the bytes that it writes over all the jobs' trees with
# the report of all their replicates.
#   tests/program/consensus_tally.sh PXN PXN_CONSENSUS SOURCE_DIR
set -euo pipefail
pxn=$1
consensus=$2
src=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# check NAME ALIGNMENT SEED...: one job per seed.
check() {
    local name=$1 alignment=$2
    shift 2
    local dir=$tmp/$name tallies=()
    mkdir "$dir"
    for seed in "$@"; do
        local job=$dir/job$seed
        mkdir "$job"
        "$pxn" -i "$src/tests/data/$alignment.phy" -o "$job/outtree" --seed "$seed" \
            --bootstrap 1 >"$job/report"
        "$consensus" --tally --report "$job/report" -o "$job/tally" "$job/outtree"
        # Without the report the file is one replicate all the same.
        "$consensus" --tally "$job/outtree" | cmp -s - "$job/tally" ||
            { echo "FAIL: $name: the tally of job $seed without --report differs"; failed=1; }
        tallies+=("$job/tally")
        cat "$job/outtree" >>"$dir/all.tre"
        awk 'in_table && NF == 4 { print $3; exit } /^Replicate:/ { in_table = 1 }' \
            "$job/report" >>"$dir/trees_per_replicate"
    done
    {
        echo "Replicate:      Rearrangements: Trees:          Length:"
        awk '{ print NR, 1000, $1, 10 }' "$dir/trees_per_replicate"
        echo
    } >"$dir/all.report"
    cat "${tallies[@]}" >"$dir/cat.tally"
    "$consensus" --tally -o "$dir/merged.tally" "${tallies[@]}"
    # The first tree of a job as the tree to label.
    awk '{ print } /;$/ { exit }' "$dir/job$1/outtree" >"$dir/best.tre"
    local modes=("" --majority "--min-support 70" --greedy --splits "--support-on $dir/best.tre")
    for mode in "${modes[@]}"; do
        # shellcheck disable=SC2086 # a mode is several words
        "$consensus" $mode --report "$dir/all.report" "$dir/all.tre" >"$dir/want"
        for input in "${tallies[*]}" "$dir/cat.tally" "$dir/merged.tally"; do
            # shellcheck disable=SC2086
            "$consensus" $mode $input >"$dir/got" ||
                { echo "FAIL: $name: '$mode' on tallies failed"; failed=1; }
            cmp -s "$dir/want" "$dir/got" ||
                { echo "FAIL: $name: '$mode' on $(basename "${input%% *}") differs from the trees"; failed=1; }
        done
    done
    echo "$name: $(grep -c ';' "$dir/all.tre") trees in $# replicates, $(sort -u "$dir/trees_per_replicate" | tr '\n' ' ')trees each: the same from tallies"
}

# Replicates of 10000 trees each (the store's limit), and of many trees.
check identical identical12of30 1 2 3
check gappy gappy10 1 2 3 4 5
exit $failed
