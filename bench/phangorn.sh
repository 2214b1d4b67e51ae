#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# phangorn's pratchet and optim.parsimony (bench/phangorn.R) beside pxn's
# finishing search: for each alignment and seed, each method on one core
# with a time limit, gaps unknown. Prints a markdown table of the final
# length, the wall and CPU seconds and the seconds to the shortest length
# known; the runs' output and trees are kept in bench/out/phangorn.
#
#   bench/phangorn.sh [-j JOBS] [-s "SEEDS"] [-t TIMEOUT_S] [-m "METHODS"] [-d DATA_DIR]
#                     [-b "NAME=LENGTH ..."] [-p PXN [-o "PXN_OPTIONS"]] [-r] NAME [NAME ...]
#
# NAME is an alignment DATA_DIR/NAME.phy (DATA_DIR default ../shared/data
# beside the repository) or a path to a PHYLIP file. METHODS (default
# "pratchet optim") are phangorn's pratchet with its defaults, and
# optim.parsimony from phangorn's random.addition tree. -p PXN adds the pxn
# binary PXN, run as PXN -i FILE -o FILE --seed SEED PXN_OPTIONS (default
# "--slow --ratchet"), its trace from its Length rows, stamped as printed.
# JOBS runs at a time (default 1), TIMEOUT_S per run (default 900): a run
# still going then is stopped and reported as not finished, with the
# shortest length its trace had reached. The shortest lengths known come
# from the "gap missing" column of DATA_DIR/README.md, or from -b.
# Before the runs, phangorn's parsimony() scores each NAME's
# DATA_DIR/NAME.best_gapmissing.tre, to check that it reads gaps as pxn
# does; with -p, it scores the trees of each pxn run, to check that both
# count the same. -r runs nothing and prints the tables of the runs kept.
set -euo pipefail
main() {
cd "$(dirname "$0")/.."
top=$PWD
jobs=1
seeds="1 2 3"
timeout_s=900
methods="pratchet optim"
data=../shared/data
bests=""
pxn=""
pxn_opts="--slow --ratchet"
report_only=""
while getopts "j:s:t:m:d:b:p:o:r" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    s) seeds=$OPTARG ;;
    t) timeout_s=$OPTARG ;;
    m) methods=$OPTARG ;;
    d) data=$OPTARG ;;
    b) bests=$OPTARG ;;
    p) pxn=$(realpath "$OPTARG") ;;
    o) pxn_opts=$OPTARG ;;
    r) report_only=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n 3,25p "$0"; exit 2; }
[ -z "$pxn" ] || methods="$methods pxn"
for tool in /usr/bin/time Rscript timeout perl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool: run scripts/deps" >&2; exit 2; }
done
Rscript -e 'library(phangorn)' >/dev/null 2>&1 || { echo "needs R's phangorn: run scripts/deps" >&2; exit 2; }
[ -z "$pxn" ] || [ -x "$pxn" ] || { echo "no pxn binary at $pxn" >&2; exit 2; }
data=$(realpath "$data")
rscript=$top/bench/phangorn.R
out=$top/bench/out/phangorn
mkdir -p "$out"

if [ -n "$report_only" ]; then
    echo "the runs kept in $out (-r)"
else
    echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, $jobs runs at a time"
fi
# One core each: R and its libraries start no threads of their own.
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1 RCPP_PARALLEL_NUM_THREADS=1
echo "commit:  $(git rev-parse --short HEAD)"
Rscript -e 'cat(R.version.string, ", phangorn ", as.character(packageVersion("phangorn")), "\n", sep = "")' 2>/dev/null
[ -z "$pxn" ] || echo "pxn:     $pxn ($("$pxn" --version)), options: $pxn_opts"
echo "limit:   $timeout_s s a run"

names=()
files=()
for name in "$@"; do
    case $name in
    */* | *.phy) files+=("$(realpath "$name")") ;;
    *) files+=("$data/$name.phy") ;;
    esac
    names+=("$(basename "$name" .phy)")
done

# Gaps: phangorn's length of each tree known shortest with '-' as unknown.
checks=()
for n in "${names[@]}"; do
    [ -f "$data/$n.best_gapmissing.tre" ] && checks+=("$n")
done
if [ ${#checks[@]} -gt 0 ] && [ -z "$report_only" ]; then
    echo
    Rscript "$rscript" check -d "$data" "${checks[@]}" 2>/dev/null | sed 's/^/    /' ||
        { echo "phangorn does not count these trees as README.md does" >&2; exit 1; }
fi

tasks=()
for i in "${!names[@]}"; do
    for s in $seeds; do
        for m in $methods; do
            tasks+=("$out/${names[$i]}.$s.$m|${files[$i]}|$s|$m")
        done
    done
done
export rscript pxn pxn_opts timeout_s
export -f one
[ -n "$report_only" ] ||
    printf '%s\n' "${tasks[@]}" | xargs -d '\n' -P "$jobs" -n 1 bash -c 'one "$1"' _

echo
line="shortest known:"
for n in "${names[@]}"; do
    line+=" $n $(best_known "$n"),"
done
echo "${line%,}"
echo
echo "| alignment | seed | method | final length | seconds | CPU s | seconds to the final length | seconds to the shortest known |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
for n in "${names[@]}"; do
    local best
    best=$(best_known "$n")
    for s in $seeds; do
        for m in $methods; do
            local dir=$out/$n.$s.$m status wall cpu len final_line reach last
            read -r status wall cpu <"$dir/row"
            final_line=$(grep -m1 '^final ' "$dir/out" || true)
            reach=$(awk -v b="$best" '$1 == "trace" && b != "" && $3 <= b { printf "%.2f", $2; exit }' "$dir/out")
            # When the trace last fell: the time the run had its final length.
            last=$(awk '$1 == "trace" { t = $2 } END { if (t != "") printf "%.2f", t }' "$dir/out")
            if [ -n "$final_line" ]; then
                len=$(echo "$final_line" | cut -d' ' -f2)
            elif [ "$status" -eq 124 ]; then
                len=$(awk '$1 == "trace" { l = $3 } END { print l }' "$dir/out")
                len="${len:-?} at the stop"
                wall="did not finish in $timeout_s s"
            else
                len="failed ($status): $(tail -n 1 "$dir/err")"
            fi
            echo "| $n | $s | $(label "$m") | $len | $wall | $cpu | ${last:--} | ${reach:--} |"
        done
    done
done

if [ -n "$pxn" ]; then
    echo
    echo "| alignment | seed | pxn's length | phangorn's parsimony() of pxn's trees | same |"
    echo "|---|---:|---:|---|---|"
    for i in "${!names[@]}"; do
        for s in $seeds; do
            local n=${names[$i]} dir=$out/${names[$i]}.$s.pxn len score same
            len=$(grep -m1 '^final ' "$dir/out" | cut -d' ' -f2 || true)
            if [ -s "$dir/trees.tre" ]; then
                score=$(Rscript "$rscript" score "${files[$i]}" "$dir/trees.tre" 2>/dev/null | sed 's/^score //')
                same=yes
                [ -n "$len" ] && [ "${score#*: }" = "$len x ${score%% *}" ] || same=NO
            else
                score="no trees"
                same="-"
            fi
            echo "| $n | $s | ${len:-?} | $score | $same |"
        done
    done
fi
}

label() {
    case $1 in
    optim) echo "optim.parsimony" ;;
    pxn) echo "pxn $pxn_opts" ;;
    *) echo "$1" ;;
    esac
}

# best_known NAME: -b's length for NAME, else README.md's "gap missing".
best_known() {
    local pair
    for pair in $bests; do
        [ "${pair%%=*}" = "$1" ] && { echo "${pair#*=}"; return; }
    done
    [ -f "$data/README.md" ] &&
        awk -F'|' -v n="$1" '{ gsub(/ /, "", $2); gsub(/ /, "", $3) } $2 == n && $3 ~ /^[0-9]/ { sub(/\(.*/, "", $3); print $3; exit }' "$data/README.md"
}

# one "DIR|FILE|SEED|METHOD": one run, its output in DIR; DIR/row gets the
# exit status, wall and CPU seconds.
one() {
    set -uo pipefail
    IFS="|" read -r dir file seed method <<<"$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    local start end status=0
    start=$EPOCHREALTIME
    case $method in
    pratchet | optim)
        PHANGORN_T0=$start /usr/bin/time -f "%U %S" -o "$dir/time" \
            timeout "$timeout_s" Rscript "$rscript" "$method" "$file" "$seed" "$dir/trees.tre" \
            >"$dir/out" 2>"$dir/err" || status=$?
        ;;
    pxn)
        # Line-buffered, so that each Length row is stamped as it is printed.
        # shellcheck disable=SC2086
        (cd "$dir" && /usr/bin/time -f "%U %S" -o time timeout "$timeout_s" \
            stdbuf -oL "$pxn" -i "$file" -o trees.tre --seed "$seed" $pxn_opts 2>err |
            perl -MTime::HiRes=time -e '
                my $t0 = shift; $| = 1; my $best;
                while (<STDIN>) {
                    print "# $_";
                    # The search'"'"'s rows (rearrangement, length) and the
                    # ratchet'"'"'s (round, length, trees, seconds).
                    if (/^\d+\s+(\d+)\s*$/ || /^\d+\s+(\d+)\s+\d+\s+[\d.]+\s*$/) {
                        if (!defined $best || $1 < $best) {
                            $best = $1;
                            printf "trace %.3f %d\n", time - $t0, $1;
                        }
                    } elsif (/ of length (\d+) written/) {
                        printf "final %d %.2f\n", $1, time - $t0;
                    }
                }' "$start" >out) || status=$?
        ;;
    esac
    end=$EPOCHREALTIME
    local cpu="-"
    [ -s "$dir/time" ] && cpu=$(awk 'NF == 2 && $1 ~ /^[0-9.]+$/ { printf "%.2f", $1 + $2 }' "$dir/time")
    echo "$status $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') ${cpu:--}" >"$dir/row"
}

main "$@"
