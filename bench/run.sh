#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end timings of the optimised and the literal build (PXN_LITERAL=ON)
# on the same alignments and answers, then the micro-benchmarks.
#
#   bench/run.sh [-j JOBS] [-t LITERAL_TIMEOUT_S] [-d DATA_DIR] [-n] [NAME ...]
#
# NAME is an alignment DATA_DIR/NAME.phy (default: every one there, data dir
# default ../shared/data beside the project). Each runs FAST with seed 1, gaps unknown; then
# woodmouse with 10 bootstrap replicates; then a simulated 5000 x 1000
# alignment (FAST in both builds, SLOW in the optimised one for 60 s). -n
# skips the micro-benchmarks. A literal run past the timeout is stopped and
# shown as ">T", and then only the lines it printed are compared. Per run: wall
# time, peak resident memory, rearrangements per second, and whether both
# builds wrote the same bytes.
set -uo pipefail
# Everything runs from main, so that the whole script is read before it starts.
main() {
cd "$(dirname "$0")/.."
top=$PWD
jobs=1
timeout_s=600
data=$(dirname "$0")/../../shared/data
micro=1
while getopts "j:t:d:n" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    t) timeout_s=$OPTARG ;;
    d) data=$OPTARG ;;
    n) micro=0 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if [ ! -x /usr/bin/time ]; then
    echo "installing: time"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends time ||
        { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
fi
out=$top/bench/out
mkdir -p "$out"
cmake -S . -B "$out/build-fast" -DCMAKE_BUILD_TYPE=Release -DPXN_TESTS=OFF >/dev/null
cmake --build "$out/build-fast" -j "$(nproc)" --target pxn $([ $micro = 1 ] && echo bench_pxn) >/dev/null
cmake -S . -B "$out/build-literal" -DCMAKE_BUILD_TYPE=Release -DPXN_TESTS=OFF -DPXN_BENCH=OFF \
    -DPXN_LITERAL=ON >/dev/null
cmake --build "$out/build-literal" -j "$(nproc)" --target pxn >/dev/null

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
echo "commit:  $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' (src modified)')"

# one KIND TAG INFILE ANSWERS TIMEOUT -> $out/runs/TAG.KIND.{out,tree,time}
one() {
    local kind=$1 tag=$2 infile=$3 answers=$4 limit=$5
    local dir=$out/runs/$tag.$kind
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$infile" "$dir/infile"
    local start end
    start=$(date +%s.%N)
    (cd "$dir" && printf '%b' "$answers" |
        /usr/bin/time -f "%M" -o time timeout "$limit" stdbuf -oL "$out/build-$kind/pxn" >out 2>err)
    echo $? >"$dir/status"
    end=$(date +%s.%N)
    # Wall time to the millisecond, and peak memory in kB (time writes a line
    # before the figure when the command failed).
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(tail -n 1 "$dir/time")" >"$dir/wall"
}

# pair TAG INFILE ANSWERS [LITERAL_TIMEOUT]
pair() {
    one fast "$1" "$2" "$3" 3600
    one literal "$1" "$2" "$3" "${4:-$timeout_s}"
}

report() {
    local tag=$1 f=$out/runs/$1.fast l=$out/runs/$1.literal
    read -r ft fm <"$f/wall"
    read -r lt lm <"$l/wall" 2>/dev/null || { lt=-; lm=-; }
    local tried rate ratio same
    tried=$(sed -n 's/^Rearrangements tried: //p; s/^Total rearrangements tried across all replicates: //p' "$f/out")
    rate=$(awk -v n="${tried:-0}" -v t="$ft" 'BEGIN { printf "%.0f", (t > 0) ? n / t : 0 }')
    if [ "$(cat "$l/status" 2>/dev/null)" = 124 ]; then
        ratio=">$(awk -v a="$timeout_s" -v b="$ft" 'BEGIN { printf "%.0f", a / b }')"
        lt=">$timeout_s"
        # What the literal build printed before it was stopped, its last
        # line aside, must begin what the optimised one printed.
        local lines
        lines=$(($(grep -v -E '^(Starting|Ending) at:' "$l/out" | wc -l) - 1))
        if [ "$lines" -gt 0 ] && cmp -s <(grep -v -E '^(Starting|Ending) at:' "$l/out" | head -n "$lines") \
            <(grep -v -E '^(Starting|Ending) at:' "$f/out" | head -n "$lines"); then
            same="same first $lines lines"
        else
            same=DIFFERENT
        fi
    else
        ratio=$(awk -v a="$lt" -v b="$ft" 'BEGIN { printf "%.1f", (b > 0) ? a / b : 0 }')
        if diff <(grep -v -E '^(Starting|Ending) at:' "$f/out") <(grep -v -E '^(Starting|Ending) at:' "$l/out") >/dev/null &&
            cmp -s "$f/outtree" "$l/outtree" && [ "$(cat "$f/status")" = "$(cat "$l/status")" ]; then
            same=same
        else
            same=DIFFERENT
        fi
    fi
    printf "%-22s %10s %10s %8s %12s %10s %10s  %s\n" "$tag" "$ft" "$lt" "$ratio" "$rate" \
        "$((fm / 1024))" "$([ "$lm" = - ] && echo - || echo $((lm / 1024)))" "$same"
}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$data"/*.phy; do names+=("$(basename "$f" .phy)"); done
fi
tasks=()
for name in "${names[@]}"; do
    tasks+=("$name|$data/$name.phy|S\nU\n1\nF\n\n")
done
tasks+=("woodmouse_boot10|$data/woodmouse.phy|S\nU\n1\nF\n10\n")
mkdir -p "$out/sim"
[ -f "$out/sim/sim5000x1000.phy" ] || python3 bench/simulate.py 5000 1000 1 >"$out/sim/sim5000x1000.phy"
tasks+=("sim5000x1000|$out/sim/sim5000x1000.phy|S\nU\n1\nF\n\n")

export -f one pair
export out timeout_s
printf '%s\n' "${tasks[@]}" |
    xargs -d '\n' -P "$jobs" -n 1 bash -c 'IFS="|" read -r t i a <<<"$1"; pair "$t" "$i" "$a"' _
# The optimised build alone, bounded: a SLOW search over 5000 objects.
one fast sim5000x1000_slow_60s "$out/sim/sim5000x1000.phy" 'S\nU\n1\nS\n\n' 60

echo
printf "%-22s %10s %10s %8s %12s %10s %10s  %s\n" run "fast s" "literal s" ratio "rearr/s" \
    "fast MB" "lit MB" bytes
for t in "${tasks[@]}"; do report "${t%%|*}"; done
s=$out/runs/sim5000x1000_slow_60s.fast
read -r st sm <"$s/wall"
progress='^[0-9]+ +[0-9]+$'
if [ "$(cat "$s/status")" = 124 ]; then ended="stopped after"; else ended="ended after"; fi
echo "sim5000x1000 SLOW, $ended ${st} s: $(grep -cE "$progress" "$s/out") progress lines, last" \
    "$(grep -E "$progress" "$s/out" | tail -1 | tr -s ' '), peak $((sm / 1024)) MB"
grep -E '^Rearrangements tried|parsimonious' "$s/out" | sed 's/^/  /'

if [ $micro = 1 ]; then
    echo
    "$out/build-fast/bench_pxn" --benchmark_min_time=0.5
fi
}

main "$@"
