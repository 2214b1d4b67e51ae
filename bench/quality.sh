#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lengths the search reaches, with wall time and peak memory, for one or more
# pxn binaries on the same alignments, seeds and durations (gaps unknown, no
# bootstrapping). Prints a markdown table, one row per alignment, duration
# and seed, a column group per binary.
#
#   bench/quality.sh [-j JOBS] [-s "SEEDS"] [-u "DURATIONS"] [-d DATA_DIR] \
#       PXN [PXN ...] -- NAME [NAME ...]
#
# NAME is an alignment DATA_DIR/NAME.phy or a path to one; SEEDS default
# "1 2 3", DURATIONS (F, S) default "F S".
set -uo pipefail
main() {
jobs=1
seeds="1 2 3"
durations="F S"
data=$(dirname "$0")/../../shared/data
while getopts "j:s:u:d:" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    s) seeds=$OPTARG ;;
    u) durations=$OPTARG ;;
    d) data=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
bins=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    bins+=("$(realpath "$1")")
    shift
done
[ $# -gt 0 ] && shift
[ ${#bins[@]} -gt 0 ] && [ $# -gt 0 ] || { sed -n 2,11p "$0"; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tasks=()
for name in "$@"; do
    case $name in */*) file=$(realpath "$name") ;; *) file=$data/$name.phy ;; esac
    for u in $durations; do
        for s in $seeds; do
            for b in "${!bins[@]}"; do
                tasks+=("$work/$(basename "$name" .phy).$u.$s.$b|$file|S\nU\n$s\n$u\n\n|${bins[$b]}")
            done
        done
    done
done

# one DIR|INFILE|ANSWERS|BINARY -> DIR/row: length, seconds, peak MB
one() {
    IFS="|" read -r dir infile answers bin <<<"$1"
    mkdir -p "$dir"
    cp "$infile" "$dir/infile"
    local start end
    start=$(date +%s.%N)
    (cd "$dir" && printf '%b' "$answers" | /usr/bin/time -f "%M" -o time "$bin" >out 2>err)
    end=$(date +%s.%N)
    local len
    len=$(sed -nE 's/.* of length ([0-9]+) written.*/\1/p' "$dir/out")
    echo "${len:-?} $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" \
        "$(($(tail -n 1 "$dir/time") / 1024))" >"$dir/row"
}
export -f one
printf '%s\n' "${tasks[@]}" | xargs -d '\n' -P "$jobs" -n 1 bash -c 'one "$1"' _

header="| alignment | duration | seed |"
rule="|---|---|---:|"
for b in "${!bins[@]}"; do
    header+=" length $b | s $b | MB $b |"
    rule+="---:|---:|---:|"
done
echo "$header"
echo "$rule"
for name in "$@"; do
    n=$(basename "$name" .phy)
    for u in $durations; do
        for s in $seeds; do
            line="| $n | $u | $s |"
            for b in "${!bins[@]}"; do
                read -r len t mb <"$work/$n.$u.$s.$b/row"
                line+=" $len | $t | $mb |"
            done
            echo "$line"
        done
    done
done
for b in "${!bins[@]}"; do echo "binary $b: ${bins[$b]}"; done
}

main "$@"
