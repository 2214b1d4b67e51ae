#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two pxn binaries side by side: N pairs of runs with the same options, A
# then B in each pair, so that a change of load falls on both; prints each
# run's wall seconds and printed length, then the medians and the median
# of the pairs' ratios B/A.
#
#   bench/pairs.sh [-n PAIRS] PXN_A PXN_B PXN_OPTIONS ...
#
# e.g. bench/pairs.sh -n 5 before/pxn build/pxn -i ../shared/data/tb504.phy --seed 1 --polish
set -euo pipefail
pairs=5
while getopts "n:" opt; do
    case $opt in
    n) pairs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] || { sed -n 3,10p "$0"; exit 2; }
a=$(realpath "$1")
b=$(realpath "$2")
shift 2
args=()
for x in "$@"; do
    # Paths as given, from here.
    if [ -e "$x" ]; then args+=("$(realpath "$x")"); else args+=("$x"); fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
for ((i = 1; i <= pairs; i++)); do
    for which in a b; do
        bin=$a
        [ $which = a ] || bin=$b
        start=$(date +%s.%N)
        (cd "$work" && "$bin" "${args[@]}" -o trees >out 2>&1)
        end=$(date +%s.%N)
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
        len=$(sed -nE 's/.* of length ([0-9]+) written.*/\1/p' "$work/out")
        echo "pair $i $which ${t} s length ${len:-?}"
        times+=("$which $i $t")
    done
done
printf '%s\n' "${times[@]}" | awk '
    { t[$1, $2] = $3; n = $2 > n ? $2 : n }
    function median(v, k,   i, j, x) {
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END {
        for (i = 1; i <= n; i++) { va[i] = t["a", i]; vb[i] = t["b", i]; r[i] = t["b", i] / t["a", i] }
        printf "median A %.2f s, B %.2f s; median of B/A %.3f\n", median(va, n), median(vb, n), median(r, n)
    }'
