#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lengths and times of pxn's finishing search beside the plain search: for
# each alignment and seed, pxn with the given options, gaps unknown, no
# bootstrapping. Prints a markdown table.
#
#   bench/finish.sh [-j JOBS] [-s "SEEDS"] [-d DATA_DIR] [-k DIR] PXN "OPTIONS" ["OPTIONS" ...] -- NAME[:LENGTH] ...
#
# OPTIONS is one set of pxn options per column group, e.g. "" "--polish"
# "--slow --ratchet 20"; NAME an alignment DATA_DIR/NAME.phy or a path.
# With :LENGTH each run also shows when it first held a tree of LENGTH or
# shorter (a ratchet round's line, or the end), from its start, or "-".
# -k DIR keeps each run's output, each line stamped with the seconds since
# the run's start, as DIR/NAME.SEED.COLUMN.out, and writes DIR/NAME.trace:
# for each run, when it first held each length (a time-to-length trace).
set -uo pipefail
main() {
jobs=1
seeds="1 2 3"
data=$(dirname "$0")/../../shared/data
keep=""
while getopts "j:s:d:k:" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    s) seeds=$OPTARG ;;
    d) data=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] || { sed -n 3,13p "$0"; exit 2; }
pxn=$(realpath "$1")
shift
sets=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    sets+=("$1")
    shift
done
[ $# -gt 0 ] && shift
data=$(realpath "$data")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tasks=()
for arg in "$@"; do
    name=${arg%%:*}
    case $name in */*) file=$(realpath "$name") ;; *) file=$data/$name.phy ;; esac
    for s in $seeds; do
        for i in "${!sets[@]}"; do
            tasks+=("$work/$(basename "$name" .phy).$s.$i|$file|--seed $s ${sets[$i]}|${arg#"$name"}")
        done
    done
done
one() {
    IFS="|" read -r dir infile opts target <<<"$1"
    target=${target#:}
    mkdir -p "$dir"
    local start end len reached=-
    start=$(date +%s.%N)
    # Each line of the report stamped with the seconds since the start, as
    # it is printed.
    # shellcheck disable=SC2086
    (cd "$dir" && stdbuf -oL "$pxn" -i "$infile" -o trees $opts 2>err |
        perl -MTime::HiRes=time -ne 'BEGIN { $| = 1; $t0 = time } printf "%.2f %s", time - $t0, $_' >out)
    end=$(date +%s.%N)
    len=$(sed -nE 's/.* of length ([0-9]+) written.*/\1/p' "$dir/out")
    if [ -n "$target" ]; then
        # A round's line: stamp, round, length, trees, seconds.
        reached=$(awk -v t="$target" 'NF == 5 && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $3 <= t {
            print $1; exit }' "$dir/out")
        [ -n "$reached" ] || { [ -n "$len" ] && [ "$len" -le "$target" ] &&
            reached=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'); } || reached=-
    fi
    echo "${len:-?} $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') ${reached:--}" >"$dir/row"
}
export -f one
export pxn
printf '%s\n' "${tasks[@]}" | xargs -d '\n' -P "$jobs" -n 1 bash -c 'one "$1"' _
header="| alignment | seed |"
rule="|---|---:|"
for i in "${!sets[@]}"; do
    header+=" ${sets[$i]:-search alone}: length, s |"
    rule+="---|"
done
echo "$header"
echo "$rule"
for arg in "$@"; do
    name=${arg%%:*}
    n=$(basename "$name" .phy)
    for s in $seeds; do
        line="| $n | $s |"
        for i in "${!sets[@]}"; do
            read -r len t reached <"$work/$n.$s.$i/row"
            line+=" $len, $t"
            [ "$arg" = "$name" ] || line+=" (${arg#"$name":} at $reached)"
            line+=" |"
        done
        echo "$line"
    done
done
[ -n "$keep" ] || return 0
mkdir -p "$keep"
for arg in "$@"; do
    n=$(basename "${arg%%:*}" .phy)
    for s in $seeds; do
        for i in "${!sets[@]}"; do
            cp "$work/$n.$s.$i/out" "$keep/$n.$s.$i.out"
        done
    done
    # The search's shortest length, when it ended; then each shorter
    # length of a ratchet round's line (stamp, round, length, trees,
    # seconds), when it was first held.
    for i in "${!sets[@]}"; do
        for s in $seeds; do
            echo "${sets[$i]:-search alone}, seed $s: $(awk '
                NF == 3 && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && !ended { if (best == "" || $3 < best) best = $3 }
                /Round:|Rearrangements tried/ && !ended { ended = 1; line = sprintf("%d@%s", best, $1) }
                NF == 5 && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $3 < best { best = $3; line = line sprintf(" %d@%s", $3, $1) }
                END { print line }' "$keep/$n.$s.$i.out")"
        done
    done >"$keep/$n.trace"
done
}

main "$@"
