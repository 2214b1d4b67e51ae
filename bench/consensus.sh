#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# pxn-consensus against R ape's consensus() and DendroPy's SumTrees on the
# same tree files: wall time, peak resident memory, and whether each peer's
# strict and majority-rule consensus has the same splits as pxn-consensus's.
#
#   bench/consensus.sh [-d DATA_DIR] [-t TIMEOUT_S] [NAME ...]
#
# NAME is one of the tree files below (default: both), made with the built
# pxn and kept in bench/out/consensus:
#   tb207    the 10000 equally short trees of a FAST run on DATA_DIR/tb207.phy
#            (default ../shared/data beside the project), seed 1, gaps unknown
#   sim5000  the first 1000 of the 10000 equally short trees of a FAST run on
#            bench/simulate.py 5000 1000 1, seed 1
# Needs /usr/bin/time, Rscript with ape and sumtrees (scripts/deps installs
# them). A peer still running after TIMEOUT_S (default 1800) is stopped.
set -uo pipefail
main() {
cd "$(dirname "$0")/.."
top=$PWD
data=$(dirname "$0")/../../shared/data
timeout_s=1800
while getopts "d:t:" opt; do
    case $opt in
    d) data=$OPTARG ;;
    t) timeout_s=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(tb207 sim5000)

for tool in /usr/bin/time Rscript sumtrees; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool: run scripts/deps" >&2; exit 2; }
done
Rscript -e 'library(ape)' >/dev/null 2>&1 || { echo "needs R's ape: run scripts/deps" >&2; exit 2; }

out=$top/bench/out/consensus
build=$top/bench/out/build-fast
mkdir -p "$out"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPXN_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target pxn pxn-consensus >/dev/null || exit 1
pxn=$build/pxn
consensus=$build/pxn-consensus

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
echo "commit:  $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- tools/consensus || echo ' (tools/consensus modified)')"
echo "ape $(Rscript -e 'cat(as.character(packageVersion("ape")))'), SumTrees $(sumtrees --version 2>&1 | grep -m1 -o 'Version [0-9.]*' | cut -d' ' -f2)"

cat >"$out/ape.R" <<'R'
library(ape)
a <- commandArgs(TRUE)
trees <- read.tree(a[1])
write.tree(consensus(trees, p = as.numeric(a[2])), a[3])
R

for name in "${names[@]}"; do
    local dir=$out/$name
    if [ ! -s "$dir/trees.tre" ]; then
        mkdir -p "$dir"
        case $name in
        tb207) cp "$data/tb207.phy" "$dir/infile" ;;
        sim5000) python3 bench/simulate.py 5000 1000 1 >"$dir/infile" ;;
        *) echo "unknown tree file $name" >&2; exit 2 ;;
        esac
        (cd "$dir" && printf 'S\nU\n1\nF\n\n' | "$pxn" >pxn.log) || { echo "pxn failed on $name" >&2; exit 1; }
        # At most 10000 trees in the first place; sim5000 keeps 1000.
        local keep=10000
        [ "$name" = sim5000 ] && keep=1000
        awk -v keep=$keep '{ print } /;$/ { if (++n == keep) exit }' "$dir/outtree" >"$dir/trees.tre"
        rm -f "$dir/outtree"
    fi
    local trees leaves
    trees=$(grep -c ';$' "$dir/trees.tre")
    leaves=$(awk '/;$/ { print NR; exit }' "$dir/trees.tre")
    echo
    echo "$name: $trees trees of $leaves leaves, $(du -m "$dir/trees.tre" | cut -f1) MB"
    printf '%-16s %-9s %9s %9s  %s\n' program consensus "wall s" "peak MB" "same splits as pxn-consensus"
    for kind in strict majority; do
        local p=1 f=1.0 opt=()
        [ $kind = majority ] && { p=0.5; f=0.5; opt=(--majority); }
        local ours=$dir/pxn-consensus.$kind.tre
        measure "pxn-consensus" $kind "$ours" "$ours" "$consensus" "${opt[@]}" -o "$ours" "$dir/trees.tre"
        measure "ape consensus" $kind "$dir/ape.$kind.tre" "$ours" \
            Rscript "$out/ape.R" "$dir/trees.tre" $p "$dir/ape.$kind.tre"
        measure "SumTrees" $kind "$dir/sumtrees.$kind.tre" "$ours" \
            sumtrees -q -r -i newick --unrooted --preserve-underscores -f $f -F newick \
            --suppress-annotations -l clear -o "$dir/sumtrees.$kind.tre" "$dir/trees.tre"
    done
    # Neither peer makes the greedy consensus.
    measure "pxn-consensus" greedy "$dir/pxn-consensus.greedy.tre" "$dir/pxn-consensus.greedy.tre" \
        "$consensus" --greedy -o "$dir/pxn-consensus.greedy.tre" "$dir/trees.tre"
done
}

# measure PROGRAM KIND RESULT OURS COMMAND... : one row of the table.
measure() {
    local program=$1 kind=$2 result=$3 ours=$4
    shift 4
    rm -f "$result"
    local t=$out/time.txt status=0
    timeout "$timeout_s" /usr/bin/time -f "%e %M" -o "$t" "$@" >"$out/run.log" 2>&1 || status=$?
    local wall="-" peak="-" same
    if [ "$status" -eq 0 ]; then
        read -r wall peak <"$t"
        peak=$((peak / 1024))
        if [ "$result" = "$ours" ]; then
            same="-"
        else
            same=$(/usr/bin/python3 bench/same_splits.py "$ours" "$result" 2>&1 | tail -n 1)
        fi
    elif [ "$status" -eq 124 ]; then
        wall=">$timeout_s"
        same="stopped"
    else
        same="failed ($status): $(tail -n 1 "$out/run.log")"
    fi
    printf '%-16s %-9s %9s %9s  %s\n' "$program" "$kind" "$wall" "$peak" "$same"
}

main "$@"
