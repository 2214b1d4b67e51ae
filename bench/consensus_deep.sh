#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# pxn-consensus on trees of many leaves, the deepest among them: wall time
# and peak resident memory of the strict, majority-rule and greedy
# consensus, one run each.
#
#   bench/consensus_deep.sh [-b OTHER_BINARY] [-t TIMEOUT_S] [NAME ...]
#
# NAME is one of the tree files below (default: all), made by
# bench/deep_trees.py and kept in bench/out/consensus_deep:
#   cat40k, cat100k, cat1m   one caterpillar of 40000, 100000, 1000000 leaves
#   rand100k, rand1m         one random tree of 100000, 1000000 leaves
#   cat100k_x20              20 caterpillars of 100000 leaves, each with 1000
#                            neighbours swapped along the spine
# -b also times OTHER_BINARY (a pxn-consensus built from another commit, say)
# on the same files, stopped after TIMEOUT_S (default 300), and says whether
# its output has the same bytes.
set -uo pipefail
main() {
cd "$(dirname "$0")/.."
top=$PWD
other=""
timeout_s=300
while getopts "b:t:" opt; do
    case $opt in
    b) other=$(realpath "$OPTARG") ;;
    t) timeout_s=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(cat40k cat100k cat1m rand100k rand1m cat100k_x20)

out=$top/bench/out/consensus_deep
build=$top/bench/out/build-fast
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPXN_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target pxn-consensus >/dev/null || exit 1
consensus=$build/pxn-consensus

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
echo "commit:  $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- tools/consensus || echo ' (tools/consensus modified)')"
printf '%-12s %-9s %-14s %9s %9s  %s\n' trees consensus program "wall s" "peak MB" "same bytes"
for name in "${names[@]}"; do
    local trees=$out/$name.tre
    if [ ! -s "$trees" ]; then
        case $name in
        cat40k) python3 bench/deep_trees.py caterpillar 40000 ;;
        cat100k) python3 bench/deep_trees.py caterpillar 100000 ;;
        cat1m) python3 bench/deep_trees.py caterpillar 1000000 ;;
        rand100k) python3 bench/deep_trees.py random 100000 ;;
        rand1m) python3 bench/deep_trees.py random 1000000 ;;
        cat100k_x20) python3 bench/deep_trees.py caterpillar 100000 20 1000 1 ;;
        *) echo "unknown tree file $name" >&2; exit 2 ;;
        esac >"$trees"
    fi
    for kind in strict majority greedy; do
        local opt=()
        [ $kind = strict ] || opt=(--$kind)
        local ours=$out/$name.$kind.tre
        measure "$name" $kind pxn-consensus "$ours" "" "$consensus" "${opt[@]}" -o "$ours" "$trees"
        [ -z "$other" ] || measure "$name" $kind other "$out/$name.$kind.other.tre" "$ours" \
            "$other" "${opt[@]}" -o "$out/$name.$kind.other.tre" "$trees"
    done
done
}

# measure TREES KIND PROGRAM RESULT OURS COMMAND... : one row of the table.
measure() {
    local trees=$1 kind=$2 program=$3 result=$4 ours=$5
    shift 5
    rm -f "$result"
    local t=$out/time.txt status=0
    timeout "$timeout_s" /usr/bin/time -f "%e %M" -o "$t" "$@" >"$out/run.log" 2>&1 || status=$?
    local wall="-" peak="-" same="-"
    if [ "$status" -eq 0 ]; then
        read -r wall peak <"$t"
        peak=$((peak / 1024))
        if [ -n "$ours" ]; then
            cmp -s "$ours" "$result" && same=yes || same=no
        fi
    elif [ "$status" -eq 124 ]; then
        wall=">$timeout_s"
        same="stopped"
    else
        same="failed ($status): $(tail -n 1 "$out/run.log")"
    fi
    printf '%-12s %-9s %-14s %9s %9s  %s\n' "$trees" "$kind" "$program" "$wall" "$peak" "$same"
}

main "$@"
